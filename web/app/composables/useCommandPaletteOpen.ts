/** Whether the command palette is open; shared by the menu, the shortcuts and the palette itself. */
export function useCommandPaletteOpen() {
  return useState<boolean>('command-palette-open', () => false)
}
