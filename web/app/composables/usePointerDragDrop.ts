import { onBeforeUnmount, ref } from 'vue'

// Dragging rows with the pointer: the dragged row's label follows the pointer, and releasing over a
// row or group marked with data-drop-row / data-drop-group drops it there.

export interface DropTarget {
  row: string | null
  group: string | null
}

export interface DropPoint {
  x: number
  y: number
}

export type DropHandler = (draggedId: string, target: DropTarget, point: DropPoint) => void

/** Where the dragged item lands beside the target: after it when it came before it, before it when after. */
export function dropPosition<T>(list: readonly T[], dragged: T, target: T): 'before' | 'after' | null {
  const from = list.indexOf(dragged)
  const to = list.indexOf(target)
  if (from < 0 || to < 0 || from === to) return null
  return from < to ? 'after' : 'before'
}

function targetAt(x: number, y: number): DropTarget {
  const element = document.elementFromPoint(x, y)
  const row = element?.closest<HTMLElement>('[data-drop-row]')?.dataset.dropRow ?? null
  const group = element?.closest<HTMLElement>('[data-drop-group]')?.dataset.dropGroup ?? null
  return { row, group }
}

export function usePointerDragDrop(onDrop: DropHandler) {
  const draggingId = ref<string | null>(null)
  const over = ref<DropTarget>({ row: null, group: null })
  let moved = false
  let floating: HTMLElement | null = null
  let restore: (() => void) | null = null

  function place(event: PointerEvent) {
    if (!floating) return
    floating.style.transform = `translate(${event.clientX + 12}px, ${event.clientY + 8}px)`
  }

  function onMove(event: PointerEvent) {
    if (!draggingId.value) return
    moved = true
    place(event)
    over.value = targetAt(event.clientX, event.clientY)
  }

  function end() {
    draggingId.value = null
    over.value = { row: null, group: null }
    floating?.remove()
    floating = null
    restore?.()
    restore = null
  }

  function onUp(event: PointerEvent) {
    const id = draggingId.value
    const target = targetAt(event.clientX, event.clientY)
    const dropped = id && moved && (target.row || target.group)
    end()
    if (dropped) onDrop(id, target, { x: event.clientX, y: event.clientY })
  }

  function onKey(event: KeyboardEvent) {
    if (event.key === 'Escape') end()
  }

  function start(event: PointerEvent, id: string) {
    if (event.button !== 0) return
    event.preventDefault()
    end()
    draggingId.value = id
    moved = false
    const label = (event.target as Element | null)?.closest('[data-drag-label]')?.getAttribute('data-drag-label') ?? ''
    floating = document.createElement('div')
    floating.textContent = label
    floating.setAttribute('aria-hidden', 'true')
    floating.className = 'pointer-events-none fixed left-0 top-0 z-50 rounded-md bg-inverted px-2 py-1 text-xs text-inverted shadow'
    document.body.appendChild(floating)
    place(event)
    const body = document.body.style
    const previous = { userSelect: body.userSelect, cursor: body.cursor }
    body.userSelect = 'none'
    body.cursor = 'grabbing'
    window.addEventListener('pointermove', onMove)
    window.addEventListener('pointerup', onUp)
    window.addEventListener('pointercancel', end)
    window.addEventListener('keydown', onKey)
    restore = () => {
      body.userSelect = previous.userSelect
      body.cursor = previous.cursor
      window.removeEventListener('pointermove', onMove)
      window.removeEventListener('pointerup', onUp)
      window.removeEventListener('pointercancel', end)
      window.removeEventListener('keydown', onKey)
    }
  }

  onBeforeUnmount(end)
  return { start, over, draggingId, cancel: end }
}
