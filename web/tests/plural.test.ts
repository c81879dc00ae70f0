import { describe, expect, it } from 'vitest'
import { createAppI18n } from '../i18n/setup'

function i18nWith(ru: Record<string, string>, en: Record<string, string>) {
  const i18n = createAppI18n()
  i18n.global.mergeLocaleMessage('en', { probe: en })
  i18n.global.setLocaleMessage('ru', { probe: ru })
  return i18n.global
}

const threeForms = i18nWith(
  { files: '{count} файл | {count} файла | {count} файлов', calls: 'нет вызовов | {n} вызов | {n} вызова | {n} вызовов' },
  { files: '{count} file | {count} files', calls: '{n} call | {n} calls' },
)

describe('Russian plural forms', () => {
  threeForms.locale.value = 'ru'
  it.each([
    [0, 'файлов'], [1, 'файл'], [2, 'файла'], [4, 'файла'], [5, 'файлов'], [11, 'файлов'], [12, 'файлов'],
    [14, 'файлов'], [21, 'файл'], [22, 'файла'], [101, 'файл'], [111, 'файлов'], [112, 'файлов'],
    [114, 'файлов'], [121, 'файл'], [122, 'файла'],
  ])('three forms: %i takes "%s"', (count, word) => {
    expect(threeForms.t('probe.files', { count })).toBe(`${count} ${word}`)
  })

  it.each([
    [0, 'нет вызовов'], [1, '1 вызов'], [2, '2 вызова'], [5, '5 вызовов'], [11, '11 вызовов'], [21, '21 вызов'],
    [111, '111 вызовов'],
  ])('four forms: %i gives "%s"', (n, text) => {
    expect(threeForms.t('probe.calls', { n })).toBe(text)
  })
})

describe('English plural forms', () => {
  const english = i18nWith({}, { files: '{count} file | {count} files' })
  it.each([[0, '0 files'], [1, '1 file'], [2, '2 files']])('%i gives "%s"', (count, text) => {
    expect(english.t('probe.files', { count })).toBe(text)
  })
})

describe('the count that chooses the form', () => {
  const global = i18nWith({ files: '{count} файл | {count} файла | {count} файлов' }, { files: 'one file | many files' })
  it.each([
    ['the named count', () => global.t('probe.files', { count: 5 }), 'many files'],
    ['the named n when there is no count', () => global.t('probe.files', { n: 1 }), 'one file'],
    ['count before n', () => global.t('probe.files', { count: 1, n: 5 }), 'one file'],
    ['the plural number without named ones', () => global.t('probe.files', 1), 'one file'],
    ['the plural number without named ones, many', () => global.t('probe.files', 3), 'many files'],
  ])('%s', (_name, translate, expected) => {
    global.locale.value = 'en'
    expect(translate()).toBe(expected)
  })
})
