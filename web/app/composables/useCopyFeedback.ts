import { getCurrentScope, onScopeDispose, ref } from 'vue'

export const copiedFeedbackMs = 1500

/** Copies text to the clipboard; `copied` is true for 1500 ms after each copy that worked. */
export function useCopyFeedback() {
  const copied = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined

  async function copy(text: string): Promise<boolean> {
    try {
      await navigator.clipboard.writeText(text)
    } catch {
      return false
    }
    copied.value = true
    clearTimeout(timer)
    timer = setTimeout(() => { copied.value = false }, copiedFeedbackMs)
    return true
  }

  if (getCurrentScope()) onScopeDispose(() => clearTimeout(timer))
  return { copied, copy }
}
