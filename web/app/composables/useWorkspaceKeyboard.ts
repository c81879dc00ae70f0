import { useEventListener } from '@vueuse/core'
import { useWorkspaceStore } from '../stores/workspace'
import { isEditableTarget } from '../utils/notes/focused-editor'

/** Whether a key press is Control (Command on macOS) with B, without Shift; `alt` tells the two shortcuts apart. */
export function workspaceShortcutOf(event: KeyboardEvent): 'rail' | 'assistant' | null {
  const command = event.ctrlKey || event.metaKey
  const isB = event.code === 'KeyB' || event.key.toLowerCase() === 'b'
  if (!command || !isB || event.shiftKey) return null
  return event.altKey ? 'assistant' : 'rail'
}

/**
 * The browser's layout shortcuts: Control+B toggles the rail, Control+Alt+B the assistant panel.
 * Where the user types (a note editor's Control+B is Bold) they are left alone.
 */
export function useWorkspaceKeyboard(): void {
  const workspace = useWorkspaceStore()
  useEventListener(window, 'keydown', (event: KeyboardEvent) => {
    const shortcut = workspaceShortcutOf(event)
    if (!shortcut || event.defaultPrevented || isEditableTarget(event.target)) return
    event.preventDefault()
    if (shortcut === 'rail') workspace.toggleRail()
    else workspace.toggleRight('assistant')
  })
}
