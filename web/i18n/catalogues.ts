import en from './en'

export type Catalogue = typeof en
export type LanguageCode = 'en' | 'ru'

export const englishCatalogue: Catalogue = en

/** Languages other than English come as chunks loaded on first use. */
export const catalogueLoaders: Record<string, () => Promise<Catalogue>> = {
  ru: () => import('./ru').then(module => module.default),
}
