import { onScopeDispose, ref, toValue, type MaybeRefOrGetter } from 'vue'

// The width of a side panel dragged by its left edge: the start width plus the distance moved left.

export interface PanelResizeOptions {
  expanded: MaybeRefOrGetter<boolean>
  initial?: number
  min?: number
  max?: number
}

export function clampWidth(width: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, width))
}

export function usePanelResize(options: PanelResizeOptions) {
  const min = options.min ?? 320
  const max = options.max ?? 920
  const width = ref(options.initial ?? 440)
  const resizing = ref(false)
  let stop: (() => void) | undefined

  function startResize(event: MouseEvent): void {
    if (toValue(options.expanded)) return
    event.preventDefault()
    const startX = event.clientX
    const startWidth = width.value
    resizing.value = true
    const move = (moved: MouseEvent) => { width.value = clampWidth(startWidth + (startX - moved.clientX), min, max) }
    const end = () => stop?.()
    stop = () => {
      window.removeEventListener('mousemove', move)
      window.removeEventListener('mouseup', end)
      resizing.value = false
      stop = undefined
    }
    window.addEventListener('mousemove', move)
    window.addEventListener('mouseup', end)
  }

  onScopeDispose(() => stop?.())
  return { width, resizing, startResize }
}
