import { invoke, isDesktopShell } from './bridge'

// Session tokens and the pending sign-in live in the native keyring on the desktop and in browser
// storage otherwise.

const profileIdPattern = /^[a-f\d]{8}-[a-f\d]{4}-[1-8][a-f\d]{3}-[89ab][a-f\d]{3}-[a-f\d]{12}$/i
const sessionCredentialPrefix = 'service-session-token:'
const sessionStoragePrefix = 'quorbital-service-session-token:'
const transactionCredential = 'oauth-transaction'
const transactionStorageKey = 'service-oauth-transaction'

function checkedProfileId(profileId: string): string {
  if (typeof profileId !== 'string' || !profileIdPattern.test(profileId)) throw new Error('Invalid service profile ID')
  return profileId
}

function readCredential(name: string): Promise<string | null> {
  return invoke<string | null>('read_auth_credential', { name }).then(value => (typeof value === 'string' ? value : null))
}

async function writeCredential(name: string, value: string): Promise<void> {
  await invoke('write_auth_credential', { name, value })
}

async function deleteCredential(name: string): Promise<void> {
  await invoke('delete_auth_credential', { name })
}

export async function readSession(profileId: string): Promise<string | null> {
  const id = checkedProfileId(profileId)
  if (isDesktopShell()) return readCredential(sessionCredentialPrefix + id)
  return window.localStorage.getItem(sessionStoragePrefix + id)
}

export async function writeSession(profileId: string, token: string): Promise<void> {
  const id = checkedProfileId(profileId)
  if (isDesktopShell()) return writeCredential(sessionCredentialPrefix + id, token)
  window.localStorage.setItem(sessionStoragePrefix + id, token)
}

export async function deleteSession(profileId: string): Promise<void> {
  const id = checkedProfileId(profileId)
  if (isDesktopShell()) return deleteCredential(sessionCredentialPrefix + id)
  window.localStorage.removeItem(sessionStoragePrefix + id)
}

/** The pending sign-in transaction; in a browser it does not outlive the tab. */
export const signInTransaction = {
  async read(): Promise<string | null> {
    if (isDesktopShell()) return readCredential(transactionCredential)
    return window.sessionStorage.getItem(transactionStorageKey)
  },
  async write(value: string): Promise<void> {
    if (isDesktopShell()) return writeCredential(transactionCredential, value)
    window.sessionStorage.setItem(transactionStorageKey, value)
  },
  async delete(): Promise<void> {
    if (isDesktopShell()) return deleteCredential(transactionCredential)
    window.sessionStorage.removeItem(transactionStorageKey)
  },
}

/** The single session credential of versions that knew only the local service. */
export const legacySessionCredential = {
  read(): Promise<string | null> {
    return readCredential('service-session-token')
  },
  delete(): Promise<void> {
    return deleteCredential('service-session-token')
  },
}
