import { handOverKey } from './composer-commands'
import type { ComposerImage } from './composerImages'

// Images handed from one composer to the thread it opens: stored under a short key, taken once.

const heldImages = new Map<string, ComposerImage[]>()

export function storeComposerImages(images: ComposerImage[]): string {
  let key = handOverKey()
  while (heldImages.has(key)) key = handOverKey()
  heldImages.set(key, images)
  return key
}

export function takeComposerImages(key: string | null | undefined): ComposerImage[] {
  if (!key) return []
  const images = heldImages.get(key) ?? []
  heldImages.delete(key)
  return images
}
