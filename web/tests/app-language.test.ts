import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { applyLanguage } from '../i18n/apply'
import { createAppI18n } from '../i18n/setup'
import { useAppLanguageStore } from '../app/stores/app-language'

const storageKey = 'quorbital:app-language'

function browserLanguages(languages: string[]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages)
}

beforeEach(() => setActivePinia(createPinia()))
afterEach(() => {
  vi.restoreAllMocks()
  window.localStorage.clear()
})

describe('the app-language store', () => {
  it.each([
    ['a stored choice', 'ru', ['en-US'], 'ru'],
    ['Russian as spoken in Russia', null, ['ru-RU'], 'ru'],
    ['German first and nothing else', null, ['de-DE'], 'en'],
    ['an unknown stored code', 'xx', ['de-DE'], 'en'],
  ])('starts from %s', (_name, stored, languages, effective) => {
    if (stored) window.localStorage.setItem(storageKey, stored)
    browserLanguages(languages)
    expect(useAppLanguageStore().effective).toBe(effective)
  })

  it('counts a failing storage as no choice', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new Error('denied') })
    browserLanguages(['ru'])
    expect(useAppLanguageStore().chosen).toBeNull()
  })

  it('stores a listed pick as plain text and ignores an unlisted one', () => {
    browserLanguages(['en'])
    const store = useAppLanguageStore()
    store.choose('ru')
    expect(window.localStorage.getItem(storageKey)).toBe('ru')
    expect(store.effective).toBe('ru')
    store.choose('de')
    expect(store.chosen).toBe('ru')
  })
})

describe('putting a language in force in a browser', () => {
  it('loads the Russian catalogue on demand and sets the document language', async () => {
    const i18n = createAppI18n()
    const root = document.createElement('html')
    expect(i18n.global.availableLocales).toEqual(['en'])
    expect(await applyLanguage(i18n, 'ru', root)).toBe('ru')
    expect(root.getAttribute('lang')).toBe('ru')
    expect(i18n.global.t('native.quitApp')).toBe('Выйти из Quorbital')
  })

  it('falls back to English for a language without a catalogue', async () => {
    const i18n = createAppI18n()
    const root = document.createElement('html')
    expect(await applyLanguage(i18n, 'de', root)).toBe('en')
    expect(root.getAttribute('lang')).toBe('en')
    expect(i18n.global.locale.value).toBe('en')
  })
})

describe('putting a language in force in a desktop window', () => {
  function installShell(answer: () => Promise<unknown>) {
    const calls: Array<[string, unknown]> = []
    ;(window as unknown as Record<string, unknown>).__QUORBITAL__ = {
      invoke: (cmd: string, args: unknown) => { calls.push([cmd, args]); return answer() },
    }
    return calls
  }
  afterEach(() => { delete (window as unknown as Record<string, unknown>).__QUORBITAL__ })

  it('relabels the native menus in the new language, keeping the count placeholder', async () => {
    const calls = installShell(() => Promise.resolve(null))
    await applyLanguage(createAppI18n(), 'ru', document.createElement('html'))
    expect(calls).toHaveLength(1)
    const [cmd, args] = calls[0]!
    expect(cmd).toBe('set_native_labels')
    const labels = (args as { labels: Record<string, string> }).labels
    expect(Object.keys(labels).sort()).toEqual([
      'about', 'assistantPanel', 'checkForUpdates', 'commandPalette', 'edit', 'needs', 'needsWithCount', 'openApp',
      'quitApp', 'serviceConnections', 'talkLive', 'threadPanel', 'view',
    ])
    expect(labels.about).toBe('О программе Quorbital')
    expect(labels.needsWithCount).toBe('Что ждёт меня? · {count}')
  })

  it('keeps going when the relabelling is refused', async () => {
    installShell(() => Promise.reject('invalid args `labels` for command `set_native_labels`: missing'))
    const root = document.createElement('html')
    await expect(applyLanguage(createAppI18n(), 'ru', root)).resolves.toBe('ru')
    expect(root.getAttribute('lang')).toBe('ru')
  })
})
