import { sharedState } from './shared-state'

// Everything one service profile holds is dropped here when the profile is removed or now points at
// another service. Subsystems that keep their own per-profile records (realtime connections,
// notifications) add a step through `onServiceProfileDisposal`.

export const profileStoreStateKey = 'service-profile-store-state'
export const profileGenerationsKey = '__service-profile-generations'
export const profileContextsKey = 'service-profile-contexts'

export type ProfileStoreState = Record<string, Record<string, unknown>> & { [profileGenerationsKey]: Record<string, number> }

type DisposalStep = (profileId: string) => void
const disposalSteps = new Set<DisposalStep>()

/** Adds a step run for every disposed profile; the returned function takes it out again. */
export function onServiceProfileDisposal(step: DisposalStep): () => void {
  disposalSteps.add(step)
  return () => disposalSteps.delete(step)
}

export function profileStoreState() {
  return sharedState<ProfileStoreState>(profileStoreStateKey, () => ({ [profileGenerationsKey]: {} }) as ProfileStoreState)
}

export function disposeServiceProfile(profileId: string): void {
  const contexts = sharedState<Record<string, unknown>>(profileContextsKey, () => ({}))
  delete contexts.value[profileId]
  const state = profileStoreState().value
  for (const [entry, values] of Object.entries(state)) {
    if (entry !== profileGenerationsKey) delete values[profileId]
  }
  const generations = state[profileGenerationsKey]
  generations[profileId] = (generations[profileId] ?? 0) + 1
  for (const step of disposalSteps) step(profileId)
}
