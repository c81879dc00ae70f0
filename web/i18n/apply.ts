import { invoke, isDesktopShell } from '../shell/bridge'
import { catalogueLoaders } from './catalogues'
import { nativeLabels } from './native-labels'
import type { AppI18n } from './setup'

/**
 * Puts a language in force: loads its catalogue when needed (English when there is none), switches
 * the translator and the document language, then relabels the native menus. Answers the code in force.
 */
export async function applyLanguage(i18n: AppI18n, requested: string, root: HTMLElement): Promise<string> {
  const global = i18n.global
  let code = requested
  if (code !== 'en' && !global.availableLocales.includes(code)) {
    const load = catalogueLoaders[code]
    if (load) {
      try {
        global.setLocaleMessage(code, await load())
      } catch {
        code = 'en'
      }
    } else {
      code = 'en'
    }
  }
  global.locale.value = code
  root.setAttribute('lang', code)
  if (isDesktopShell()) {
    await invoke('set_native_labels', { labels: nativeLabels((key, parameters) => global.t(key, parameters ?? {})) })
      .catch(() => {})
  }
  return code
}
