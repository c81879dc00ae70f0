import { sharedState } from '~/utils/shared-state'

/** The full-screen settings modal of the window: whether it shows and which settings page. */
export function useSettingsModal() {
  const open = sharedState('settings-modal-open', () => false)
  const path = sharedState('settings-modal-path', () => '/settings')

  function show(settingsPath: string): void {
    path.value = settingsPath.replace(/\/+$/, '') || '/settings'
    open.value = true
  }

  function hide(): void {
    open.value = false
  }

  return { open, path, show, hide }
}
