import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { builtInLanguages, effectiveLanguage, type LanguageEntry } from '../../i18n/language'
import { useServiceAuth } from '../composables/useServiceAuth'
import { serviceApi } from '../utils/service-api'

const storageKey = 'quorbital:app-language'

function readStoredChoice(): string | null {
  try {
    return window.localStorage.getItem(storageKey) || null
  } catch {
    return null
  }
}

function storeChoice(code: string): void {
  try {
    window.localStorage.setItem(storageKey, code)
  } catch {
    // Without storage the choice lasts for this page only.
  }
}

function browserLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return []
  return navigator.languages?.length ? navigator.languages : [navigator.language].filter(Boolean)
}

function serviceLanguages(value: unknown): LanguageEntry[] {
  if (!Array.isArray(value)) return [...builtInLanguages]
  const entries = value
    .filter((entry): entry is LanguageEntry => typeof entry?.code === 'string' && typeof entry?.name === 'string')
    .map(entry => ({ code: entry.code, name: entry.name }))
  return entries.length ? entries : [...builtInLanguages]
}

/** Stores the preference on the active service; only a signed-in session has one to store it in. */
function sendPreference(code: string): void {
  try {
    if (!useServiceAuth().isAuthenticated.value) return
    void serviceApi().api('/config/language', { method: 'PUT', body: { language: code } }).catch(() => {})
  } catch {
    // Without a running service client there is nowhere to send it.
  }
}

export const useAppLanguageStore = defineStore('app-language', () => {
  const languages = ref<LanguageEntry[]>([...builtInLanguages])
  const chosen = ref<string | null>(readStoredChoice())
  const effective = computed(() => effectiveLanguage(chosen.value, languages.value, browserLanguages()))

  function choose(code: string): void {
    if (!languages.value.some(entry => entry.code === code)) return
    chosen.value = code
    storeChoice(code)
    sendPreference(code)
  }

  /** Takes the active service's languages and preference, or hands it this computer's choice. */
  async function load(): Promise<void> {
    let answer: { languages?: unknown, language?: unknown }
    try {
      answer = await serviceApi().api<{ languages?: unknown, language?: unknown }>('/config/language')
    } catch {
      return
    }
    languages.value = serviceLanguages(answer?.languages)
    const preferred = answer?.language
    if (typeof preferred === 'string' && languages.value.some(entry => entry.code === preferred)) {
      chosen.value = preferred
      storeChoice(preferred)
      return
    }
    const local = readStoredChoice()
    if (local) sendPreference(local)
  }

  return { languages, chosen, effective, choose, load }
})
