// A session the service ended is remembered until the next sign-in, so a later start (a reload,
// the next launch) still says why the user is signed out once the token itself is gone.

const sessionEndedPrefix = 'quorbital-service-session-ended:'

export function rememberSessionEnded(profileId: string): void {
  try {
    window.localStorage.setItem(sessionEndedPrefix + profileId, '1')
  } catch {
    // Storage that cannot be written only loses the sentence on the next start.
  }
}

export function sessionEndedBefore(profileId: string): boolean {
  try {
    return window.localStorage.getItem(sessionEndedPrefix + profileId) !== null
  } catch {
    return false
  }
}

export function forgetSessionEnded(profileId: string): void {
  try {
    window.localStorage.removeItem(sessionEndedPrefix + profileId)
  } catch {
    // Nothing stored, nothing to remove.
  }
}
