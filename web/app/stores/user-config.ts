import { defineStore } from 'pinia'
import { computed, onScopeDispose, readonly, ref, watch } from 'vue'
import { useServiceAuth } from '../composables/useServiceAuth'
import {
  defaultUserUiConfig, normalizeUserUiConfig, parseUserUiConfig, userUiConfigStorageKey,
  type AppearanceConfig, type AudioConfig, type ImagesConfig, type NotificationPreferences, type UserUiConfig,
} from '../utils/user-ui-config'
import { useAppLanguageStore } from './app-language'

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStored(key: string, text: string): void {
  try {
    window.localStorage.setItem(key, text)
  } catch {
    // Without storage the configuration lasts for this window only.
  }
}

export const useUserConfigStore = defineStore('user-config', () => {
  const auth = useServiceAuth()
  const config = ref<UserUiConfig>(defaultUserUiConfig())
  const isLoaded = ref(false)
  // Audio changes made before a record was loaded, laid over it once it is.
  let pendingAudio: Partial<AudioConfig> = {}

  const storageKey = computed(() => {
    const context = auth.profileContexts.activeContext.value
    return userUiConfigStorageKey(context?.endpoint, context?.user?.id)
  })

  function save(): void {
    if (storageKey.value && isLoaded.value) writeStored(storageKey.value, JSON.stringify(config.value))
  }

  function load(key: string | null): void {
    isLoaded.value = false
    if (!key) {
      config.value = defaultUserUiConfig()
      return
    }
    const loaded = parseUserUiConfig(readStored(key))
    config.value = normalizeUserUiConfig({ ...loaded, audio: { ...loaded.audio, ...pendingAudio } })
    const hadPending = Object.keys(pendingAudio).length > 0
    pendingAudio = {}
    isLoaded.value = true
    if (hadPending) save()
  }

  watch(storageKey, load, { immediate: true })

  function change<S extends keyof UserUiConfig>(section: S, values: Partial<UserUiConfig[S]>): void {
    config.value = normalizeUserUiConfig({ ...config.value, [section]: { ...config.value[section], ...values } })
    save()
  }

  function updateAudioConfig(values: Partial<AudioConfig>): void {
    if (!isLoaded.value) pendingAudio = { ...pendingAudio, ...values }
    change('audio', values)
  }
  const updateAppearance = (values: Partial<AppearanceConfig>) => change('appearance', values)
  const updateNotifications = (values: Partial<NotificationPreferences>) => change('notifications', values)
  const updateImages = (values: Partial<ImagesConfig>) => change('images', values)

  // Another window of the same user changed the record.
  function followOtherWindow(event: StorageEvent): void {
    if (!storageKey.value || event.key !== storageKey.value) return
    if (event.newValue === JSON.stringify(config.value)) return
    config.value = parseUserUiConfig(event.newValue)
  }
  window.addEventListener('storage', followOtherWindow)
  onScopeDispose(() => window.removeEventListener('storage', followOtherWindow))

  // The voice follows the interface language while the user asks for it.
  const language = useAppLanguageStore()
  watch(
    () => [isLoaded.value, config.value.audio.followAppLanguage, config.value.audio.language, language.effective] as const,
    ([loaded, follow, spoken, effective]) => {
      if (loaded && follow && spoken !== effective) updateAudioConfig({ language: effective })
    },
    { immediate: true },
  )

  return {
    config: computed(() => readonly(config.value)),
    audio: computed(() => readonly(config.value.audio)),
    appearance: computed(() => readonly(config.value.appearance)),
    notifications: computed(() => readonly(config.value.notifications)),
    images: computed(() => readonly(config.value.images)),
    isLoaded: computed(() => isLoaded.value),
    updateAudioConfig,
    updateAppearance,
    updateNotifications,
    updateImages,
  }
})
