import { translateMessage } from '../../i18n/translate'
import { normalizeServiceEndpoint } from './service-endpoint'

export type ServiceProfileKind = 'local' | 'remote'
export type RemoteServiceType = 'personal' | 'team'

export interface ServiceProfile {
  id: string
  name: string
  kind: ServiceProfileKind
  endpoint: string
  remoteType: RemoteServiceType | null
  serviceVersion: string | null
  activeTeamId: string | null
}

export interface ServiceProfileInput {
  id?: string
  name: string
  kind: ServiceProfileKind
  endpoint: string
  remoteType?: RemoteServiceType | null
  serviceVersion?: string | null
  activeTeamId?: string | null
}

export interface ServiceProfileRegistryRecord {
  profiles: ServiceProfile[]
  activeProfileId: string
}

export const localServiceProfileId = '00000000-0000-4000-8000-000000000001'
export const defaultLocalServiceEndpoint = 'http://localhost:5173/api/v1'

const profileIdPattern = /^[a-f\d]{8}-[a-f\d]{4}-[1-8][a-f\d]{3}-[89ab][a-f\d]{3}-[a-f\d]{12}$/i

export function isServiceProfileId(value: unknown): value is string {
  return typeof value === 'string' && profileIdPattern.test(value)
}

/** The built-in local profile; its name is translated when the record is made. */
export function builtInLocalProfile(endpoint = defaultLocalServiceEndpoint): ServiceProfile {
  return {
    id: localServiceProfileId,
    name: translateMessage('services.localServiceName'),
    kind: 'local',
    endpoint,
    remoteType: null,
    serviceVersion: null,
    activeTeamId: null,
  }
}

function isRemoteType(value: unknown): value is RemoteServiceType {
  return value === 'personal' || value === 'team'
}

/** Checks and normalises an added or edited profile; the first fault is thrown as a sentence. */
export function validateProfileInput(input: ServiceProfileInput): ServiceProfile {
  const name = typeof input.name === 'string' ? input.name.trim() : ''
  if (!name) throw new Error('Enter a name for this service profile')
  if (input.kind === 'remote' && !isRemoteType(input.remoteType)) throw new Error('Choose whether this is a personal or team service')
  // An id that is no UUID would make the whole stored registry unreadable at the next start.
  if (input.id !== undefined && !isServiceProfileId(input.id)) throw new Error('Invalid service profile ID')
  const serviceVersion = typeof input.serviceVersion === 'string' ? input.serviceVersion.trim() : ''
  return {
    id: input.id ?? crypto.randomUUID(),
    name,
    kind: input.kind,
    endpoint: normalizeServiceEndpoint(input.endpoint),
    remoteType: input.kind === 'remote' ? (input.remoteType as RemoteServiceType) : null,
    serviceVersion: serviceVersion || null,
    activeTeamId: input.activeTeamId || null,
  }
}

function isAbsentOrText(value: unknown): boolean {
  return value === undefined || value === null || typeof value === 'string'
}

function parseStoredProfile(entry: unknown): ServiceProfile {
  if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) throw new Error('Invalid service profile')
  const stored = entry as Record<string, unknown>
  if (!isServiceProfileId(stored.id)) throw new Error('Invalid service profile ID')
  if (typeof stored.name !== 'string' || !stored.name.trim()) throw new Error('Invalid service profile name')
  if (stored.kind !== 'local' && stored.kind !== 'remote') throw new Error('Invalid service profile type')
  if (typeof stored.endpoint !== 'string') throw new Error('Invalid service profile endpoint')
  if (!(stored.remoteType === undefined || stored.remoteType === null || isRemoteType(stored.remoteType))) throw new Error('Invalid remote service type')
  if (stored.kind === 'remote' && !isRemoteType(stored.remoteType)) throw new Error('Remote profiles must specify personal or team service type')
  if (!isAbsentOrText(stored.serviceVersion)) throw new Error('Invalid service version')
  if (!isAbsentOrText(stored.activeTeamId)) throw new Error('Invalid active team ID')
  return validateProfileInput({
    id: stored.id,
    name: stored.name,
    kind: stored.kind,
    endpoint: stored.endpoint,
    remoteType: stored.remoteType as RemoteServiceType | null | undefined,
    serviceVersion: stored.serviceVersion as string | null | undefined,
    activeTeamId: stored.activeTeamId as string | null | undefined,
  })
}

/** Reads a stored registry; any fault is thrown as one (internal) sentence. */
export function parseProfileRegistry(text: string): ServiceProfileRegistryRecord {
  let record: unknown
  try {
    record = JSON.parse(text)
  } catch {
    throw new Error('Invalid service profile registry')
  }
  if (typeof record !== 'object' || record === null || Array.isArray(record)) throw new Error('Invalid service profile registry')
  const { profiles: stored, activeProfileId } = record as Record<string, unknown>
  if (!Array.isArray(stored) || stored.length === 0) throw new Error('Invalid service profile registry')
  const profiles = stored.map(parseStoredProfile)
  const ids = new Set<string>()
  for (const profile of profiles) {
    if (ids.has(profile.id)) throw new Error('Duplicate service profile ID')
    ids.add(profile.id)
  }
  const active = typeof activeProfileId === 'string' && ids.has(activeProfileId) ? activeProfileId : profiles[0]!.id
  return { profiles, activeProfileId: active }
}
