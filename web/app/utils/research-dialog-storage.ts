// Which conversation dialog was left open, per project, so that a reload reopens it.

export const researchDialogStoragePrefix = 'quorbital:research-dialog:'

export interface StoredResearchDialog {
  open: boolean
  sessionId?: string
}

export function researchDialogStorageKey(projectId: string | null | undefined): string {
  return `${researchDialogStoragePrefix}${projectId ? encodeURIComponent(projectId) : 'global'}`
}

/** The stored state of a project's dialog; a value that is not a record with a boolean `open` is ignored. */
export function readResearchDialog(projectId: string | null | undefined): StoredResearchDialog | null {
  let parsed: unknown
  try {
    const raw = window.localStorage.getItem(researchDialogStorageKey(projectId))
    parsed = raw === null ? null : JSON.parse(raw)
  } catch {
    return null
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null
  const record = parsed as Record<string, unknown>
  if (typeof record.open !== 'boolean') return null
  return { open: record.open, ...(typeof record.sessionId === 'string' && record.sessionId ? { sessionId: record.sessionId } : {}) }
}

/** Stores an open dialog with its session; a closed one leaves no stored state. */
export function writeResearchDialog(projectId: string | null | undefined, open: boolean, sessionId?: string | null): void {
  try {
    const key = researchDialogStorageKey(projectId)
    if (open) window.localStorage.setItem(key, JSON.stringify({ open: true, ...(sessionId ? { sessionId } : {}) }))
    else window.localStorage.removeItem(key)
  } catch {
    // Without storage the dialog is simply not reopened after a reload.
  }
}
