import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { profileRegistryStorageKey, useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { useAppLanguageStore } from '../../app/stores/app-language'
import { useUserConfigStore } from '../../app/stores/user-config'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { userUiConfigStorageKey } from '../../app/utils/user-ui-config'

const endpoint = 'http://127.0.0.1:5999/api/v1'

function signInAs(userId: string | null): void {
  const auth = useServiceAuth()
  const profile = useServiceProfileRegistry().activeProfile.value!
  const context = auth.profileContexts.contextForProfile(profile)
  context.user = userId ? { id: userId } : null
}

const keyOf = (userId: string) => userUiConfigStorageKey(endpoint, userId)!
const storedRecord = (userId: string) => JSON.parse(window.localStorage.getItem(keyOf(userId)) ?? 'null')

beforeEach(() => {
  setActivePinia(createPinia())
  window.localStorage.setItem(profileRegistryStorageKey, JSON.stringify({
    profiles: [{ id: localServiceProfileId, name: 'Local service', kind: 'local', endpoint }],
    activeProfileId: localServiceProfileId,
  }))
  window.localStorage.setItem('quorbital:app-language', 'en')
  useServiceProfileRegistry().hydrateProfiles()
})
afterEach(() => window.localStorage.clear())

describe('the user-config store', () => {
  it('holds the defaults and writes nothing while no user is signed in', () => {
    signInAs(null)
    const store = useUserConfigStore()
    store.updateAppearance({ density: 'compact' })
    expect(store.isLoaded).toBe(false)
    expect(Object.keys(window.localStorage).filter(key => key.startsWith('quorbital:user-ui-config'))).toEqual([])
  })

  it('reads the signed-in user\'s record and writes every change at once', async () => {
    window.localStorage.setItem(keyOf('user-1'), JSON.stringify({ audio: { textToSpeechSpeed: 5 }, appearance: { density: 'compact' } }))
    signInAs('user-1')
    const store = useUserConfigStore()
    await nextTick()
    expect(store.isLoaded).toBe(true)
    expect(store.audio.textToSpeechSpeed).toBe(2)
    expect(store.appearance.density).toBe('compact')
    store.updateNotifications({ soundEnded: true })
    expect(storedRecord('user-1').notifications.soundEnded).toBe(true)
    expect(storedRecord('user-1').appearance.density).toBe('compact')
  })

  it('lays audio changes made before loading over the record that loads, then forgets them', async () => {
    window.localStorage.setItem(keyOf('user-2'), JSON.stringify({ audio: { enabled: true, followAppLanguage: false, language: 'de' } }))
    signInAs(null)
    const store = useUserConfigStore()
    store.updateAudioConfig({ voiceSounds: false })
    signInAs('user-2')
    await nextTick()
    expect(store.audio.voiceSounds).toBe(false)
    expect(store.audio.enabled).toBe(true)
    expect(storedRecord('user-2').audio.voiceSounds).toBe(false)
    signInAs('user-3')
    await nextTick()
    expect(store.audio.voiceSounds).toBe(true)
  })

  it('takes a change another window stored under the same key, and ignores other keys', async () => {
    signInAs('user-1')
    const store = useUserConfigStore()
    await nextTick()
    window.dispatchEvent(new StorageEvent('storage', { key: keyOf('user-9'), newValue: JSON.stringify({ appearance: { density: 'compact' } }) }))
    expect(store.appearance.density).toBe('comfortable')
    window.dispatchEvent(new StorageEvent('storage', { key: keyOf('user-1'), newValue: JSON.stringify({ appearance: { density: 'compact' } }) }))
    expect(store.appearance.density).toBe('compact')
  })

  it('sets the voice language to the interface language while following it', async () => {
    window.localStorage.setItem(keyOf('user-1'), JSON.stringify({ audio: { language: 'de', followAppLanguage: true } }))
    signInAs('user-1')
    const store = useUserConfigStore()
    await nextTick()
    expect(store.audio.language).toBe('en')
    useAppLanguageStore().choose('ru')
    await nextTick()
    expect(store.audio.language).toBe('ru')
    expect(storedRecord('user-1').audio.language).toBe('ru')
    store.updateAudioConfig({ followAppLanguage: false, language: 'de' })
    useAppLanguageStore().choose('en')
    await nextTick()
    expect(store.audio.language).toBe('de')
  })
})
