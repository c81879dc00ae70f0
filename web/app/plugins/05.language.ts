import { watch } from 'vue'
import { applyLanguage } from '~~/i18n/apply'
import { createAppI18n } from '~~/i18n/setup'
import { installRunningTranslator } from '~~/i18n/translate'
import { useAppLanguageStore } from '~/stores/app-language'

export default defineNuxtPlugin({
  name: 'language',
  async setup(nuxtApp) {
    const i18n = createAppI18n()
    nuxtApp.vueApp.use(i18n)
    installRunningTranslator((key, parameters) => i18n.global.t(key, parameters ?? {}), () => i18n.global.locale.value)
    // The head manager owns the root element's attributes, so the language goes through it too.
    useHead({ htmlAttrs: { lang: () => i18n.global.locale.value } })
    const language = useAppLanguageStore()
    // Changes are applied one after another, so a slow catalogue load never overtakes a later choice.
    let applying = Promise.resolve()
    const apply = (code: string) => {
      applying = applying.then(() => applyLanguage(i18n, code, document.documentElement)).then(() => {})
      return applying
    }
    watch(() => language.effective, code => void apply(code))
    await apply(language.effective)
  },
})
