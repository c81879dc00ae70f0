import { createI18n } from 'vue-i18n'
import { englishCatalogue } from './catalogues'
import { pluralRules } from './plural'

/** The interface's vue-i18n instance: composition mode, English first and as the fallback. */
export function createAppI18n() {
  return createI18n({
    legacy: false,
    globalInjection: true,
    locale: 'en',
    fallbackLocale: 'en',
    // A copy: registering messages later must never change the catalogue module itself.
    messages: { en: structuredClone(englishCatalogue) } as Record<string, typeof englishCatalogue>,
    pluralRules,
    missingWarn: false,
    fallbackWarn: false,
  })
}

export type AppI18n = ReturnType<typeof createAppI18n>
