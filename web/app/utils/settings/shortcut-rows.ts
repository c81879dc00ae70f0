import { keyboardShortcuts, type KeyboardShortcut } from '../command-palette/shortcuts'

/** The shortcut table as the shortcuts page lists it: the Talk live row only in the desktop shell. */
export function shortcutRows(desktop: boolean): KeyboardShortcut[] {
  return keyboardShortcuts.filter(shortcut => desktop || shortcut.name !== 'live')
}
