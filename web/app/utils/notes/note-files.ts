import { isDesktopShell } from '../../../shell/bridge'
import { saveFile } from '../save-file'
import { servicePath } from '../service-address'
import { serviceApi } from '../service-api'
import { apiErrorText } from '../service-errors'
import { fetchNoteAttachment } from '../research/note-attachments'
import type { NoteAttachment, Translate } from './types'

// Files of a note: uploads one after another, and opening one without ever showing it as a page of
// the interface.

export const previewImageTypes = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/avif']

export function baseType(contentType: string | undefined): string {
  return (contentType ?? '').toLowerCase().split(';')[0]!.trim()
}

export function isPreviewImage(file: Pick<NoteAttachment, 'contentType'>): boolean {
  return previewImageTypes.includes(baseType(file.contentType))
}

export interface UploadOutcome {
  added: NoteAttachment[]
  error: string | null
}

/** Posts each file in turn as the form part "file"; the first failure stops the rest. */
export async function uploadNoteFiles(noteId: string, files: File[], fallback: string): Promise<UploadOutcome> {
  const added: NoteAttachment[] = []
  for (const file of files) {
    const form = new FormData()
    form.append('file', file, file.name)
    try {
      added.push(await serviceApi().api<NoteAttachment>(servicePath`/knowledge/${noteId}/attachments`, { method: 'POST', body: form }))
    } catch (error) {
      return { added, error: apiErrorText(error, fallback) }
    }
  }
  return { added, error: null }
}

export async function removeNoteFile(noteId: string, fileName: string): Promise<void> {
  await serviceApi().api(servicePath`/knowledge/${noteId}/attachments/${fileName}`, { method: 'DELETE' })
}

export function fileSizeText(size: number, t: Translate): string {
  if (size < 1024) return t('notes.files.bytes', { n: size })
  if (size < 1_048_576) return t('notes.files.kilobytes', { n: Math.round(size / 1024) })
  return t('notes.files.megabytes', { n: (size / 1_048_576).toFixed(1) })
}

export type OpenedFile = { kind: 'viewer', url: string, name: string } | { kind: 'done' }

/**
 * Opens a note's file. Only the listed picture types and PDF are shown, and under the type they are
 * known as, never the one the answer claims; every other file is saved. The desktop opens no
 * windows: pictures open in the page's viewer, everything else goes through the save dialog.
 */
export async function openNoteFile(noteId: string, file: NoteAttachment): Promise<OpenedFile> {
  const type = baseType(file.contentType)
  const blob = await fetchNoteAttachment(noteId, file.fileName, file.contentType)
  const picture = previewImageTypes.includes(type)
  if (isDesktopShell()) {
    if (picture) return { kind: 'viewer', url: URL.createObjectURL(new Blob([blob], { type })), name: file.fileName }
    await saveFile(blob, file.fileName)
    return { kind: 'done' }
  }
  const shown = picture || type === 'application/pdf'
  const url = URL.createObjectURL(new Blob([blob], { type: shown ? type : 'application/octet-stream' }))
  setTimeout(() => URL.revokeObjectURL(url), 60_000)
  if (shown) {
    window.open(url, '_blank', 'noopener')
  } else {
    const link = document.createElement('a')
    link.href = url
    link.download = file.fileName
    link.click()
  }
  return { kind: 'done' }
}

/** A source's address when it is a web page; anything else is shown as text only. */
export function webAddress(url: string): string | null {
  try {
    const parsed = new URL(url)
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null
  } catch {
    return null
  }
}
