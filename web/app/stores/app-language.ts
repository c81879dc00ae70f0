import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { builtInLanguages, effectiveLanguage, type LanguageEntry } from '../../i18n/language'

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

export const useAppLanguageStore = defineStore('app-language', () => {
  const languages = ref<LanguageEntry[]>([...builtInLanguages])
  const chosen = ref<string | null>(readStoredChoice())
  const effective = computed(() => effectiveLanguage(chosen.value, languages.value, browserLanguages()))

  function choose(code: string): void {
    if (!languages.value.some(entry => entry.code === code)) return
    chosen.value = code
    storeChoice(code)
  }

  return { languages, chosen, effective, choose }
})
