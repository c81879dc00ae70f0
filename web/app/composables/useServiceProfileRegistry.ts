import { computed } from 'vue'
import { deleteSession } from '../../shell/credentials'
import { disposeServiceProfile } from '../utils/profile-disposal'
import { activeProfileIdKey, profilesKey } from '../utils/profile-scoped-state'
import {
  builtInLocalProfile, localServiceProfileId, parseProfileRegistry, validateProfileInput,
  type ServiceProfile, type ServiceProfileInput,
} from '../utils/service-profile'
import { sharedState } from '../utils/shared-state'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

export const profileRegistryStorageKey = 'quorbital-service-profiles-v1'
// A registry that could not be read is kept here before the next save overwrites it.
export const unreadableRegistryStorageKey = `${profileRegistryStorageKey}.unreadable`

const missingProfile = 'Service profile no longer exists'

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value)
  } catch {
    // Without storage the registry lasts for this window only.
  }
}

export function useServiceProfileRegistry() {
  const profiles = sharedState<ServiceProfile[]>(profilesKey, () => [builtInLocalProfile()])
  const activeProfileId = sharedState<string | null>(activeProfileIdKey, () => localServiceProfileId)
  const hydrated = sharedState('desktop-service-profiles-hydrated', () => false)
  const isConfigured = sharedState('desktop-service-profiles-configured', () => false)
  const activeProfile = computed(() => profiles.value.find(profile => profile.id === activeProfileId.value) ?? profiles.value[0])

  function hydrateProfiles(): void {
    if (hydrated.value) return
    hydrated.value = true
    const text = readStorage(profileRegistryStorageKey)
    if (text === null) {
      profiles.value = [builtInLocalProfile()]
      activeProfileId.value = localServiceProfileId
      return
    }
    isConfigured.value = true
    try {
      const record = parseProfileRegistry(text)
      profiles.value = record.profiles
      activeProfileId.value = record.activeProfileId
    } catch (error) {
      writeStorage(unreadableRegistryStorageKey, text)
      reportUiDiagnostic('browser', error, { operation: 'service_profiles_parse' })
      profiles.value = [builtInLocalProfile()]
      activeProfileId.value = localServiceProfileId
    }
  }

  function save(): void {
    if (!hydrated.value) return
    writeStorage(profileRegistryStorageKey, JSON.stringify({ profiles: profiles.value, activeProfileId: activeProfileId.value }))
    isConfigured.value = true
  }

  function existing(id: string): ServiceProfile {
    const profile = profiles.value.find(candidate => candidate.id === id)
    if (!profile) throw new Error(missingProfile)
    return profile
  }

  function completeInitialSetup(): void {
    if (profiles.value.length === 0) throw new Error('Add a service connection before continuing')
    save()
  }

  function addProfile(input: ServiceProfileInput): ServiceProfile {
    const profile = validateProfileInput(input)
    if (profiles.value.some(candidate => candidate.id === profile.id)) throw new Error('A service profile with this ID already exists')
    const wasEmpty = profiles.value.length === 0
    profiles.value = [...profiles.value, profile]
    if (wasEmpty) activeProfileId.value = profile.id
    save()
    return profile
  }

  async function updateProfile(input: ServiceProfileInput & { id: string }): Promise<ServiceProfile> {
    const stored = existing(input.id)
    const profile = validateProfileInput({ ...input, activeTeamId: input.activeTeamId ?? stored.activeTeamId })
    if (profile.endpoint !== stored.endpoint || profile.kind !== stored.kind) {
      await deleteSession(profile.id)
      disposeServiceProfile(profile.id)
    }
    profiles.value = profiles.value.map(candidate => (candidate.id === profile.id ? profile : candidate))
    save()
    return profile
  }

  function selectProfile(id: string): void {
    existing(id)
    activeProfileId.value = id
    save()
  }

  function setProfileTeamContext(id: string, teamId: string | null): void {
    existing(id)
    profiles.value = profiles.value.map(candidate => (candidate.id === id ? { ...candidate, activeTeamId: teamId || null } : candidate))
    save()
  }

  async function removeProfile(id: string): Promise<void> {
    if (profiles.value.length <= 1) throw new Error('Keep at least one service profile')
    if (!profiles.value.some(candidate => candidate.id === id)) return
    await deleteSession(id)
    disposeServiceProfile(id)
    const remaining = profiles.value.filter(candidate => candidate.id !== id)
    // The list changes first, so the values of the profile left are not kept for it.
    profiles.value = remaining
    if (activeProfileId.value === id) activeProfileId.value = remaining[0]!.id
    save()
  }

  return {
    profiles, activeProfileId, activeProfile, hydrated, isConfigured,
    hydrateProfiles, completeInitialSetup, addProfile, updateProfile, selectProfile, setProfileTeamContext, removeProfile,
  }
}
