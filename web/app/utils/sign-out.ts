// Signing out of the active profile runs these steps. Subsystems that hold the session open (the
// realtime channel) add theirs through `onSignOut`, so the sign-in code depends on none of them.

type SignOutStep = () => void
const signOutSteps = new Set<SignOutStep>()

/** Adds a step run on every sign-out; the returned function takes it out again. */
export function onSignOut(step: SignOutStep): () => void {
  signOutSteps.add(step)
  return () => signOutSteps.delete(step)
}

export function runSignOutSteps(): void {
  for (const step of signOutSteps) step()
}
