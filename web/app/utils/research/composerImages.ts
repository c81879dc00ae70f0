import type { PreparedResearchImage } from '../../composables/research/useResearchSession'
import type { ImagesConfig } from '../user-ui-config'

// Images added to a thread message are checked and reduced in the browser, so a message never
// carries more than the service accepts.

export const maxAddedImageBytes = 20 * 1024 * 1024
export const maxSentImageBytes = 8 * 1024 * 1024
export const base64BlockBytes = 32768

export type ImageReduction = ImagesConfig['reduction']
export type ComposerImageSource = 'paste' | 'file' | 'path' | 'url'
export type ComposerImageType = 'image/png' | 'image/jpeg' | 'image/gif' | 'image/webp'

export interface ComposerImage {
  key: string
  name: string
  mimeType: ComposerImageType
  data: string
  bytes: number
  originalBytes: number
  width: number
  height: number
  previewUrl: string
  source: ComposerImageSource
}

/** A preparation failure: the catalogue key of its sentence under `conversation.images` and the sentence's values. */
export interface ComposerImageError {
  key: 'tooLarge' | 'notImage' | 'unreadable' | 'cannotPrepare' | 'tooLargeToSend'
  params: Record<string, string>
}

export type ComposerImageResult = { image: ComposerImage } | { error: ComposerImageError }

const reductionLimits: Record<Exclude<ImageReduction, 'original'>, { long: number, short: number }> = {
  balanced: { long: 2048, short: 1536 },
  small: { long: 1024, short: 1024 },
}
const jpegQualities = [0.9, 0.8, 0.7] as const
const imageExtension = /\.(?:png|jpe?g|webp|gif)$/i

export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`
  return `${(bytes / 1048576).toFixed(1)} MB`
}

/** The last segment of a name or path (either slash), else "image". */
export function imageName(nameOrPath: string): string {
  return nameOrPath.split(/[/\\]/).pop()?.trim() || 'image'
}

/** The image type by its first bytes, whatever the name says. */
export function imageTypeOf(head: Uint8Array): ComposerImageType | null {
  const starts = (...bytes: number[]) => bytes.every((byte, index) => head[index] === byte)
  if (starts(137, 80, 78, 71)) return 'image/png'
  if (starts(255, 216, 255)) return 'image/jpeg'
  if (starts(71, 73, 70, 56)) return 'image/gif'
  const text = (from: number, to: number) => String.fromCharCode(...head.subarray(from, to))
  if (text(0, 4) === 'RIFF' && text(8, 12) === 'WEBP') return 'image/webp'
  return null
}

/** The size an image is drawn at: never enlarged, each side rounded and at least 1. */
export function targetSize(width: number, height: number, reduction: ImageReduction): { width: number, height: number } {
  if (reduction === 'original') return { width, height }
  const limits = reductionLimits[reduction]
  const scale = Math.min(1, limits.long / Math.max(width, height), limits.short / Math.min(width, height))
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) }
}

export function toBase64(bytes: Uint8Array): string {
  let binary = ''
  for (let start = 0; start < bytes.length; start += base64BlockBytes) {
    binary += String.fromCharCode(...bytes.subarray(start, start + base64BlockBytes))
  }
  return btoa(binary)
}

/**
 * A pasted image path or address: trimmed, one pair of matching quotes removed, one line. Only an
 * address's path is tested for the extension, so a query after it does not matter.
 */
export function imageReference(text: string): { url: string } | { path: string } | null {
  let value = text.trim()
  const quote = value[0]
  if (value.length >= 2 && (quote === '"' || quote === '\'') && value.at(-1) === quote) value = value.slice(1, -1)
  if (!value || /[\r\n]/.test(value)) return null
  if (/^https?:\/\//i.test(value)) {
    try {
      return imageExtension.test(new URL(value).pathname) ? { url: value } : null
    } catch {
      return null
    }
  }
  if (/^(?:file:\/\/|\/|~\/|[a-z]:[/\\])/i.test(value) && imageExtension.test(value)) return { path: value }
  return null
}

/** The image files of a drop or paste: by type or name, else the transfer's file items of an image type. */
export function imageFilesOf(transfer: DataTransfer | null): File[] {
  if (!transfer) return []
  const files = [...transfer.files].filter(file => file.type.startsWith('image/') || imageExtension.test(file.name))
  if (files.length > 0) return files
  return [...transfer.items]
    .filter(item => item.kind === 'file' && item.type.startsWith('image/'))
    .map(item => item.getAsFile())
    .filter((file): file is File => file !== null)
}

export function composerImagePayload(image: ComposerImage): Record<string, unknown> {
  const payload: Record<string, unknown> = { name: image.name, mimeType: image.mimeType, data: image.data }
  if (image.width && image.height) Object.assign(payload, { width: image.width, height: image.height })
  if (image.originalBytes !== image.bytes) payload.originalBytes = image.originalBytes
  payload.source = image.source
  return payload
}

export function composerImageDisplay(image: ComposerImage) {
  const display: { name: string, bytes: number, originalBytes?: number, width?: number, height?: number, previewUrl: string } = {
    name: image.name, bytes: image.bytes, previewUrl: image.previewUrl,
  }
  if (image.originalBytes !== image.bytes) display.originalBytes = image.originalBytes
  if (image.width && image.height) Object.assign(display, { width: image.width, height: image.height })
  return display
}

/** What a sent composer image becomes for the thread engine: the payload and the message's preview. */
export function toPreparedResearchImage(image: ComposerImage): PreparedResearchImage {
  return { payload: composerImagePayload(image), preview: { id: image.key, ...composerImageDisplay(image) } }
}

function failure(key: ComposerImageError['key'], params: Record<string, string> = {}): { error: ComposerImageError } {
  return { error: { key, params } }
}

function newCanvas(width: number, height: number): { canvas: HTMLCanvasElement, context: CanvasRenderingContext2D } | null {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const context = canvas.getContext('2d', { willReadFrequently: false })
  return context ? { canvas, context } : null
}

function encode(canvas: HTMLCanvasElement, type: 'image/png' | 'image/jpeg', quality?: number): Promise<Blob | null> {
  return new Promise(resolve => canvas.toBlob(resolve, type, quality))
}

/** JPEG has no transparency: what was transparent is laid on white, not on black. */
function flattenedOnWhite(source: HTMLCanvasElement): HTMLCanvasElement | null {
  const surface = newCanvas(source.width, source.height)
  if (!surface) return null
  surface.context.fillStyle = '#ffffff'
  surface.context.fillRect(0, 0, source.width, source.height)
  surface.context.drawImage(source, 0, 0)
  return surface.canvas
}

function hasTransparency(context: CanvasRenderingContext2D, width: number, height: number): boolean {
  const pixels = context.getImageData(0, 0, width, height).data
  for (let alpha = 3; alpha < pixels.length; alpha += 4) {
    if (pixels[alpha]! < 255) return true
  }
  return false
}

async function encodeJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Blob | null> {
  const flat = flattenedOnWhite(canvas)
  return flat ? encode(flat, 'image/jpeg', quality) : null
}

/** Draws and encodes the image at its target size, lowering the JPEG quality while it is too large. */
async function reduce(bitmap: ImageBitmap, inputType: ComposerImageType, reduction: Exclude<ImageReduction, 'original'>): Promise<Blob | null> {
  const size = targetSize(bitmap.width, bitmap.height, reduction)
  const surface = newCanvas(size.width, size.height)
  if (!surface) return null
  surface.context.imageSmoothingEnabled = true
  surface.context.imageSmoothingQuality = 'high'
  surface.context.drawImage(bitmap, 0, 0, size.width, size.height)
  const keepsAlpha = inputType === 'image/png' || inputType === 'image/gif'
    || (inputType === 'image/webp' && hasTransparency(surface.context, size.width, size.height))
  let blob = keepsAlpha ? await encode(surface.canvas, 'image/png') : await encodeJpeg(surface.canvas, jpegQualities[0])
  if (!blob) return null
  const qualities = blob.type === 'image/png' ? jpegQualities : jpegQualities.slice(1)
  for (const quality of qualities) {
    if (blob.size <= maxSentImageBytes) break
    blob = await encodeJpeg(surface.canvas, quality)
    if (!blob) return null
  }
  return blob
}

function imageKey(): string {
  return `${Date.now()}-${Math.random().toString(36).slice(2, 10)}`
}

async function decode(file: Blob): Promise<ImageBitmap | null> {
  try {
    return await createImageBitmap(file, { imageOrientation: 'from-image' })
  } catch {
    return null
  }
}

/**
 * Checks and reduces one image: refused above 20 MB before it is read, typed by its first bytes,
 * decoded with its orientation, drawn at the reduction setting's size and encoded to at most 8 MB.
 */
export async function prepareComposerImage(file: Blob, nameOrPath: string, source: ComposerImageSource,
  reduction: ImageReduction): Promise<ComposerImageResult> {
  const name = imageName(nameOrPath)
  if (file.size > maxAddedImageBytes) {
    return failure('tooLarge', { name, size: formatByteSize(file.size), max: formatByteSize(maxAddedImageBytes) })
  }
  const inputType = imageTypeOf(new Uint8Array(await file.slice(0, 12).arrayBuffer()))
  if (!inputType) return failure('notImage', { name })
  const bitmap = await decode(file)
  if (!bitmap) return failure('unreadable', { name })
  try {
    const { width, height } = bitmap
    let output: Blob | null
    let mimeType: ComposerImageType = inputType
    if (reduction === 'original') {
      output = file
    } else {
      output = await reduce(bitmap, inputType, reduction).catch(() => null)
      if (!output) return failure('cannotPrepare')
      mimeType = output.type as ComposerImageType
      const sameSize = targetSize(width, height, reduction)
      const unchanged = sameSize.width === width && sameSize.height === height
      if (unchanged && inputType === 'image/png' && file.size <= output.size) {
        output = file
        mimeType = 'image/png'
      }
    }
    if (output.size > maxSentImageBytes) {
      return failure('tooLargeToSend', { name, size: formatByteSize(output.size), max: formatByteSize(maxSentImageBytes) })
    }
    const size = reduction === 'original' ? { width, height } : targetSize(width, height, reduction)
    const bytes = new Uint8Array(await output.arrayBuffer())
    const typed = output.type === mimeType ? output : new Blob([bytes], { type: mimeType })
    return {
      image: {
        key: imageKey(), name, mimeType, data: toBase64(bytes), bytes: bytes.length, originalBytes: file.size,
        ...size, previewUrl: URL.createObjectURL(typed), source,
      },
    }
  } finally {
    bitmap.close()
  }
}
