import { englishCatalogue } from './catalogues'

export type MessageParameters = Record<string, unknown>
type Translator = (key: string, parameters?: MessageParameters) => string

let runningTranslator: Translator | undefined
let runningLanguage: () => string = () => 'en'

function lookUp(key: string): unknown {
  let node: unknown = englishCatalogue
  for (const segment of key.split('.')) {
    if (typeof node !== 'object' || node === null) return undefined
    node = (node as Record<string, unknown>)[segment]
  }
  return node
}

function pluralForm(text: string, count: number): string {
  const forms = text.split(' | ')
  if (forms.length < 2) return text
  if (forms.length === 2) return forms[count === 1 ? 0 : 1]!
  if (count === 0) return forms[0]!
  if (count === 1) return forms[1]!
  return forms[forms.length - 1]!
}

/** Translates from the English catalogue alone; a missing key gives the key itself. */
export function translateEnglish(key: string, parameters: MessageParameters = {}): string {
  const message = lookUp(key)
  if (typeof message !== 'string') return key
  const count = parameters.count
  const text = typeof count === 'number' ? pluralForm(message, count) : message
  return text.replace(/\{\s*'([^']*)'\s*\}|\{\s*(\w+)\s*\}/g, (_match, literal: string | undefined, name: string | undefined) => {
    if (literal !== undefined) return literal
    const value = parameters[name!]
    return value === undefined || value === null ? '' : String(value)
  })
}

/** Translates through the running interface once it is up, in English before that. */
export function translateMessage(key: string, parameters: MessageParameters = {}): string {
  return runningTranslator ? runningTranslator(key, parameters) : translateEnglish(key, parameters)
}

/** The code of the language the interface runs in ("en" until the catalogues are installed). */
export function currentLanguage(): string {
  return runningLanguage()
}

export function installRunningTranslator(translator: Translator, language: () => string): void {
  runningTranslator = translator
  runningLanguage = language
}
