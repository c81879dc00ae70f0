import { afterEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h } from 'vue'
import { usePointerDragDrop, type DropHandler } from '../../app/composables/usePointerDragDrop'

function dragging(onDrop: DropHandler) {
  let drag!: ReturnType<typeof usePointerDragDrop>
  const app = createApp(defineComponent({ setup() { drag = usePointerDragDrop(onDrop); return () => h('div') } }))
  app.mount(document.createElement('div'))
  return { drag, app }
}

function pointer(type: string, x: number, y: number, target?: Element): PointerEvent {
  const event = new PointerEvent(type, { button: 0, clientX: x, clientY: y, bubbles: true })
  if (target) Object.defineProperty(event, 'target', { value: target })
  return event
}

function board() {
  document.body.innerHTML = `
    <ul data-drop-group="todo"><li data-drag-label="Write tests"><span id="handle">⋮</span></li><li data-drop-row="row-2" id="row">Two</li></ul>
    <p id="outside">elsewhere</p>`
  return { handle: document.getElementById('handle')!, row: document.getElementById('row')!, outside: document.getElementById('outside')! }
}

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('dragging rows with the pointer', () => {
  it('shows the label by the pointer and drops on the row and group under it', () => {
    const { handle, row } = board()
    const drops: unknown[] = []
    const { drag, app } = dragging((id, target, point) => void drops.push([id, target, point]))
    vi.spyOn(document, 'elementFromPoint').mockReturnValue(row)
    drag.start(pointer('pointerdown', 5, 5, handle), 'task-1')
    expect(document.body.style.cursor).toBe('grabbing')
    expect([...document.body.querySelectorAll('[aria-hidden="true"]')].map(element => element.textContent)).toEqual(['Write tests'])
    window.dispatchEvent(pointer('pointermove', 40, 60))
    expect(drag.over.value).toEqual({ row: 'row-2', group: 'todo' })
    window.dispatchEvent(pointer('pointerup', 40, 60))
    expect(drops).toEqual([['task-1', { row: 'row-2', group: 'todo' }, { x: 40, y: 60 }]])
    expect(document.body.style.cursor).toBe('')
    expect(document.body.querySelectorAll('[aria-hidden="true"]')).toHaveLength(0)
    app.unmount()
  })

  it('drops nothing when released elsewhere, without moving, or after Escape', () => {
    const { handle, row, outside } = board()
    const drops: unknown[] = []
    const { drag, app } = dragging(id => void drops.push(id))
    const under = vi.spyOn(document, 'elementFromPoint').mockReturnValue(outside)
    drag.start(pointer('pointerdown', 5, 5, handle), 'a')
    window.dispatchEvent(pointer('pointermove', 9, 9))
    window.dispatchEvent(pointer('pointerup', 9, 9))
    under.mockReturnValue(row)
    drag.start(pointer('pointerdown', 5, 5, handle), 'b')
    window.dispatchEvent(pointer('pointerup', 5, 5))
    drag.start(pointer('pointerdown', 5, 5, handle), 'c')
    window.dispatchEvent(pointer('pointermove', 9, 9))
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    window.dispatchEvent(pointer('pointerup', 9, 9))
    expect(drops).toEqual([])
    expect(drag.draggingId.value).toBeNull()
    app.unmount()
  })
})
