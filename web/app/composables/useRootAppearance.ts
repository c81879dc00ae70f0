import { watch } from 'vue'
import type { AppearanceConfig } from '../utils/user-ui-config'
import { useUserConfigStore } from '../stores/user-config'

/** Puts the density and text size of an appearance record on a root element. */
export function applyAppearance(root: HTMLElement, appearance: Readonly<AppearanceConfig>): void {
  root.setAttribute('data-density', appearance.density)
  if (appearance.textSize === 'default') root.removeAttribute('data-text-size')
  else root.setAttribute('data-text-size', appearance.textSize)
}

/** Follows the user's appearance settings on the document for the life of the calling component. */
export function useRootAppearance(): void {
  const userConfig = useUserConfigStore()
  watch(() => userConfig.appearance, appearance => applyAppearance(document.documentElement, appearance), { immediate: true, deep: true })
}
