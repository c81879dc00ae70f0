// One spoken dialog per program. The main window's thread overlay and the Live window each run a
// dialog engine, but there is one microphone monitor: a dialog that starts tells the other dialogs
// of this window directly and those of the other windows through the shared browser storage (its
// "storage" event reaches every other window of the application), and an active dialog there ends.

export const dialogStartedKey = 'quorbital:voice-dialog:v1:started'

const localListeners = new Set<(from: symbol) => void>()
let announcements = 0

/** Tells every other dialog, in this window and the others, that a dialog is starting. */
export function announceDialogStart(from: symbol): void {
  for (const listener of [...localListeners]) listener(from)
  try {
    announcements += 1
    window.localStorage.setItem(dialogStartedKey, `${Date.now()}-${announcements}-${Math.random()}`)
  } catch {
    // Without shared storage the other windows are not told.
  }
}

/** Calls `onStart` when another dialog starts; answers the function that stops listening. */
export function onOtherDialogStart(self: symbol, onStart: () => void): () => void {
  const local = (from: symbol) => { if (from !== self) onStart() }
  const remote = (event: StorageEvent) => { if (event.key === dialogStartedKey && event.newValue) onStart() }
  localListeners.add(local)
  if (typeof window !== 'undefined') window.addEventListener('storage', remote)
  return () => {
    localListeners.delete(local)
    if (typeof window !== 'undefined') window.removeEventListener('storage', remote)
  }
}
