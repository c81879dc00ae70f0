import { onBeforeUnmount, onMounted } from 'vue'

/**
 * Keeps an Escape that closes an overlay from also reaching the window (where the desktop shell
 * would act on it): the key press's default action is cancelled after the overlay has handled it.
 */
export function useEscapeGuard() {
  function guard(event: KeyboardEvent) {
    if (event.key !== 'Escape' || !document.querySelector('[data-dismissable-layer]')) return
    window.addEventListener('keydown', (later) => {
      if (later === event) later.preventDefault()
    }, { once: true })
  }
  onMounted(() => window.addEventListener('keydown', guard, { capture: true }))
  onBeforeUnmount(() => window.removeEventListener('keydown', guard, { capture: true }))
}
