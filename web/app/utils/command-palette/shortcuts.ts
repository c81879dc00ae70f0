// The application's keyboard shortcuts, as the palette lists them. "meta" is Command on macOS and
// Control elsewhere.

export interface KeyboardShortcut {
  name: 'search' | 'live' | 'settings' | 'rail' | 'assistant' | 'send' | 'newline'
  keys: string[]
  /** Catalogue key of the label. */
  labelKey: string
}

export const keyboardShortcuts: KeyboardShortcut[] = [
  { name: 'search', keys: ['meta', 'K'], labelKey: 'palette.shortcuts.search' },
  { name: 'live', keys: ['alt', 'space'], labelKey: 'palette.shortcuts.live' },
  { name: 'settings', keys: ['meta', ','], labelKey: 'palette.shortcuts.settings' },
  { name: 'rail', keys: ['meta', 'B'], labelKey: 'palette.shortcuts.rail' },
  { name: 'assistant', keys: ['alt', 'meta', 'B'], labelKey: 'palette.shortcuts.assistant' },
  { name: 'send', keys: ['enter'], labelKey: 'palette.shortcuts.send' },
  { name: 'newline', keys: ['shift', 'enter'], labelKey: 'palette.shortcuts.newline' },
]

export interface ShortcutKeyEvent {
  key: string
  code: string
  metaKey: boolean
  ctrlKey: boolean
  altKey: boolean
  shiftKey: boolean
}

function commandHeld(event: ShortcutKeyEvent): boolean {
  return (event.metaKey || event.ctrlKey) && !event.altKey && !event.shiftKey
}

/** Command or Control with K: the palette (handled in a browser; the desktop menu owns it there). */
export function isPaletteShortcut(event: ShortcutKeyEvent): boolean {
  return commandHeld(event) && (event.key.toLowerCase() === 'k' || event.code === 'KeyK')
}

/** Command or Control with the comma key, found by its code so that every keyboard layout works. */
export function isSettingsShortcut(event: ShortcutKeyEvent): boolean {
  return commandHeld(event) && event.code === 'Comma'
}
