// One spoken dialog per program. The main window's thread overlay and the Live window each run a
// dialog engine, but there is one microphone monitor: a dialog that starts tells the other windows,
// and an active dialog there ends.

const channelName = 'quorbital:voice-dialog:v1'

let channel: BroadcastChannel | null | undefined

function dialogChannel(): BroadcastChannel | null {
  if (channel !== undefined) return channel
  channel = typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(channelName)
  return channel
}

const localListeners = new Set<(from: symbol) => void>()

/** Tells every other dialog, in this window and the others, that a dialog is starting. */
export function announceDialogStart(from: symbol): void {
  for (const listener of [...localListeners]) listener(from)
  dialogChannel()?.postMessage({ type: 'dialog-started' })
}

/** Calls `onStart` when another dialog starts; answers the function that stops listening. */
export function onOtherDialogStart(self: symbol, onStart: () => void): () => void {
  const local = (from: symbol) => { if (from !== self) onStart() }
  const remote = (event: MessageEvent) => { if (event.data?.type === 'dialog-started') onStart() }
  localListeners.add(local)
  const shared = dialogChannel()
  shared?.addEventListener('message', remote)
  return () => {
    localListeners.delete(local)
    shared?.removeEventListener('message', remote)
  }
}
