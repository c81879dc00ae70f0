import { ref, watch, type Ref } from 'vue'
import { profileGenerationsKey, profileStoreState } from './profile-disposal'
import { hasSharedState, sharedState } from './shared-state'
import type { ServiceProfile } from './service-profile'

export const unconfiguredProfileKey = 'unconfigured'
export const profilesKey = 'desktop-service-profiles'
export const activeProfileIdKey = 'desktop-active-service-profile-id'

// Outside a running application nothing is shared and nothing is swapped.
const detachedValues = new Map<string, Ref<unknown>>()

/** A function giving the active profile's id, or "unconfigured" while none is active. */
export function activeProfileKey(): () => string {
  if (!hasSharedState()) return () => unconfiguredProfileKey
  const profiles = sharedState<ServiceProfile[]>(profilesKey, () => [])
  const activeId = sharedState<string | null>(activeProfileIdKey, () => null)
  return () => {
    const active = profiles.value.find(profile => profile.id === activeId.value) ?? profiles.value[0]
    return active?.id ?? unconfiguredProfileKey
  }
}

/** A value that belongs to the active service profile and follows it when the profile changes. */
export function profileScopedState<T>(storeId: string, key: string, initial: () => T): Ref<T> {
  const entryName = `${storeId}:${key}`
  if (!hasSharedState()) {
    if (!detachedValues.has(entryName)) detachedValues.set(entryName, ref(initial()))
    return detachedValues.get(entryName) as Ref<T>
  }
  const state = profileStoreState()
  const activeKey = activeProfileKey()
  const profiles = sharedState<ServiceProfile[]>(profilesKey, () => [])

  function entryOf(profileId: string): T {
    const entry = (state.value[entryName] ??= {})
    if (!(profileId in entry)) entry[profileId] = initial()
    return entry[profileId] as T
  }

  const value = ref(entryOf(activeKey())) as Ref<T>
  let ownerId = activeKey()
  // A replaced value is written back; a change inside the value already is in the entry, which
  // holds the same object, so long lists are never walked on each change.
  watch(value, current => {
    const entry = (state.value[entryName] ??= {})
    entry[ownerId] = current
  }, { flush: 'sync' })
  watch(activeKey, (nextId, leftId) => {
    const left = state.value[entryName]
    const leftExists = profiles.value.some(profile => profile.id === leftId)
    if (left && !leftExists) delete left[leftId]
    ownerId = nextId
    value.value = entryOf(nextId)
  }, { flush: 'sync' })
  watch(() => state.value[profileGenerationsKey][activeKey()], () => {
    value.value = entryOf(activeKey())
  }, { flush: 'sync' })
  return value
}
