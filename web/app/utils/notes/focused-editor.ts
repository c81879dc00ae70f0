// The note editor that holds the focus, if any. In the desktop program Control+B reaches the page
// as the menu's "toggle rail" request; inside a focused note editor it means Bold.

let focusedBold: (() => void) | null = null

export function setFocusedNoteEditor(bold: (() => void) | null): void {
  focusedBold = bold
}

/** Applies Bold in the focused note editor; answers whether there was one. */
export function boldInFocusedNoteEditor(): boolean {
  if (!focusedBold) return false
  focusedBold()
  return true
}

/** Whether a key event comes from a place where the user types. */
export function isEditableTarget(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null
  if (!element || typeof element.closest !== 'function') return false
  return element.isContentEditable || !!element.closest('input, textarea, select, [contenteditable="true"]')
}
