import { describe, expect, it } from 'vitest'
import { effectiveLanguage, builtInLanguages, languageDisplayName } from '../i18n/language'
import { nativeLabels } from '../i18n/native-labels'
import { createAppI18n } from '../i18n/setup'
import ru from '../i18n/ru'
import { translateEnglish, translateMessage } from '../i18n/translate'

describe('translateEnglish', () => {
  it.each([
    ['a plain message', 'native.edit', {}, 'Edit'],
    ['a placeholder filled in', 'common.version', { version: '1.2' }, 'Version 1.2'],
    ['a missing parameter left empty', 'common.version', {}, 'Version '],
    ['an unknown key answered by itself', 'common.noSuchMessage', {}, 'common.noSuchMessage'],
    ['a section answered by its key', 'native', {}, 'native'],
  ])('%s', (_name, key, parameters, expected) => {
    expect(translateEnglish(key, parameters)).toBe(expected)
  })

  it('is what translateMessage uses before the interface is up', () => {
    expect(translateMessage('native.quitApp')).toBe('Quit Quorbital')
  })
})

describe('the language in force', () => {
  it.each([
    ['a stored choice wins over the browser', 'ru', ['en-US'], 'ru'],
    ['Russian as spoken in Russia', null, ['ru-RU'], 'ru'],
    ['German alone falls back to English', null, ['de-DE'], 'en'],
    ['an underscore tag', null, ['en_US', 'ru'], 'en'],
    ['the first listed browser language', null, ['de-DE', 'ru-RU', 'en'], 'ru'],
    ['a stored choice that is not listed', 'fr', ['ru'], 'ru'],
    ['no languages at all', null, [], 'en'],
  ])('%s', (_name, chosen, preferred, expected) => {
    expect(effectiveLanguage(chosen, builtInLanguages, preferred)).toBe(expected)
  })
})

describe('languageDisplayName', () => {
  it.each([['ru', 'Русский'], ['en', 'English'], ['not a language tag!', 'not a language tag!']])(
    '%s is named "%s"', (code, name) => {
      expect(languageDisplayName(code)).toBe(name)
    })
})

describe('native menu labels', () => {
  it('translate all thirteen labels and keep the count placeholder for the native side', () => {
    const i18n = createAppI18n()
    i18n.global.setLocaleMessage('ru', ru)
    i18n.global.locale.value = 'ru'
    const labels = nativeLabels((key, parameters) => i18n.global.t(key, parameters ?? {}))
    expect(Object.keys(labels)).toHaveLength(13)
    expect(labels.needsWithCount).toBe('Что ждёт меня? · {count}')
    expect(labels.quitApp).toBe('Выйти из Quorbital')
  })

  it('show English for a key the Russian catalogue lacks', () => {
    const i18n = createAppI18n()
    i18n.global.setLocaleMessage('ru', { native: { edit: 'Правка' } })
    i18n.global.locale.value = 'ru'
    expect(i18n.global.t('native.view')).toBe('View')
    expect(i18n.global.t('native.edit')).toBe('Правка')
  })
})
