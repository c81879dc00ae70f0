import { onScopeDispose } from 'vue'

// A separator dragged with the pointer in whole steps: each step is `stepPixels` wide, and every
// change of the number of steps moved since the press is reported once.

export function usePointerSteps() {
  let stop: (() => void) | undefined

  function start(event: PointerEvent, stepPixels: number, onSteps: (steps: number) => void): void {
    if (event.button !== 0 || stepPixels <= 0) return
    event.preventDefault()
    stop?.()
    const startX = event.clientX
    let reported = 0
    const move = (moved: PointerEvent) => {
      const steps = Math.round((moved.clientX - startX) / stepPixels)
      if (steps === reported) return
      reported = steps
      onSteps(steps)
    }
    const end = () => stop?.()
    const body = document.body.style
    const cursor = body.cursor
    body.cursor = 'col-resize'
    stop = () => {
      body.cursor = cursor
      window.removeEventListener('pointermove', move)
      window.removeEventListener('pointerup', end)
      window.removeEventListener('pointercancel', end)
      stop = undefined
    }
    window.addEventListener('pointermove', move)
    window.addEventListener('pointerup', end)
    window.addEventListener('pointercancel', end)
  }

  onScopeDispose(() => stop?.())
  return { start }
}
