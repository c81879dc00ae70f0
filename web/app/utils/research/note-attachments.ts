import { servicePath } from '../service-address'
import { serviceApi } from '../service-api'

// A file attached to a note, fetched with the signed-in user's token and shown by the type the
// viewer chose, never by what the answer claims: a "PDF" that holds markup stays inert.

export type NoteFileView = 'image' | 'pdf' | 'video' | 'audio' | 'text' | 'none'

export function noteFileView(contentType: string | null | undefined): NoteFileView {
  const type = (contentType ?? '').toLowerCase().split(';')[0]!.trim()
  if (type.startsWith('image/') && type !== 'image/svg+xml') return 'image'
  if (type === 'application/pdf') return 'pdf'
  if (type.startsWith('video/')) return 'video'
  if (type.startsWith('audio/')) return 'audio'
  if (type.startsWith('text/') || type === 'application/json') return 'text'
  return 'none'
}

/** The address of a note's file: the note id and the file name are each one encoded segment; "." and ".." are refused. */
export function noteAttachmentPath(noteId: string, fileName: string): string {
  return servicePath`/knowledge/${noteId}/attachments/${fileName}`
}

const viewTypes: Record<NoteFileView, string> = {
  image: '', pdf: 'application/pdf', video: '', audio: '', text: 'text/plain', none: 'application/octet-stream',
}

export async function fetchNoteAttachment(noteId: string, fileName: string, contentType: string | null | undefined): Promise<Blob> {
  const answer = await serviceApi().api<Blob>(noteAttachmentPath(noteId, fileName), { responseType: 'blob' })
  const view = noteFileView(contentType)
  const type = viewTypes[view] || (contentType ?? '').split(';')[0]!.trim()
  return new Blob([answer], { type })
}
