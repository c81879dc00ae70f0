import { isDesktopShell } from '../../shell/bridge'
import { save, saveOptionsFor } from '../../shell/dialog'
import { writeFile } from '../../shell/fs'

// Saves data the user asked for: through the native save dialog in the desktop shell, through the
// browser's save picker or a download link elsewhere.

export type SaveFileResult = 'saved' | 'cancelled'
export type SaveFileData = Blob | Uint8Array | string

export const downloadLinkLifetimeMs = 60_000

/**
 * The file name part of a suggested name. Names often come from the service (a download's
 * Content-Disposition, an artifact's name), so folders in them must not steer where the file goes.
 */
export function safeFileName(suggested: string): string {
  const last = suggested.split(/[/\\]/).pop()?.trim() ?? ''
  return last === '' || last === '.' || last === '..' ? 'download' : last
}

async function bytesOf(data: SaveFileData): Promise<Uint8Array> {
  if (typeof data === 'string') return new TextEncoder().encode(data)
  if (data instanceof Uint8Array) return data
  return new Uint8Array(await data.arrayBuffer())
}

function blobOf(data: SaveFileData): Blob {
  if (data instanceof Blob) return data
  return new Blob([data as BlobPart])
}

async function saveInDesktop(data: SaveFileData, name: string): Promise<SaveFileResult> {
  const path = await save(saveOptionsFor(name))
  if (!path) return 'cancelled'
  await writeFile(path, await bytesOf(data))
  return 'saved'
}

interface SavePickerWindow {
  showSaveFilePicker?: (options: { suggestedName: string }) => Promise<{
    createWritable(): Promise<{ write(data: Blob): Promise<void>, close(): Promise<void> }>
  }>
}

function isRefusal(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name
  return name === 'SecurityError' || name === 'NotAllowedError'
}

function saveThroughLink(data: SaveFileData, name: string): SaveFileResult {
  const address = URL.createObjectURL(blobOf(data))
  const link = document.createElement('a')
  link.href = address
  link.download = name
  link.rel = 'noopener'
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(address), downloadLinkLifetimeMs)
  return 'saved'
}

async function saveInBrowser(data: SaveFileData, name: string): Promise<SaveFileResult> {
  const picker = (window as unknown as SavePickerWindow).showSaveFilePicker
  if (!picker) return saveThroughLink(data, name)
  let handle
  try {
    handle = await picker.call(window, { suggestedName: name })
  } catch (error) {
    if ((error as { name?: unknown } | null)?.name === 'AbortError') return 'cancelled'
    if (isRefusal(error)) return saveThroughLink(data, name)
    throw error
  }
  const writable = await handle.createWritable()
  await writable.write(blobOf(data))
  await writable.close()
  return 'saved'
}

export function saveFile(data: SaveFileData, suggestedName: string): Promise<SaveFileResult> {
  const name = safeFileName(suggestedName)
  return isDesktopShell() ? saveInDesktop(data, name) : saveInBrowser(data, name)
}
