import { ref } from 'vue'
import { readSession } from '../../shell/credentials'
import { serviceTransport } from '../../shell/http'
import {
  buildHealthChecks, healthFailureText, type HealthAnswer, type HealthCheck, type HealthFacts, type ProviderState, type Translate,
} from '../utils/connection-health'
import { profileRequest } from '../utils/profile-request'
import type { ServiceProfile } from '../utils/service-profile'

export interface ProfileHealthState {
  checks: HealthCheck[]
  checkedAt: Date | null
  checking: boolean
}

export interface ConnectionHealthOptions {
  t: Translate
  clientVersion(): string | null
  /** Whether the profile's live channel is connected; undefined when it cannot be told. */
  liveConnected(profile: ServiceProfile): boolean | undefined
  transport?: typeof globalThis.fetch
}

type Settled<T> = { value: T } | { failure: unknown }

async function settle<T>(request: Promise<T>): Promise<Settled<T>> {
  try {
    return { value: await request }
  } catch (failure) {
    return { failure }
  }
}

function providerList(value: unknown): ProviderState[] {
  if (!Array.isArray(value)) return []
  return value
    .filter((entry): entry is { name: unknown, status: unknown } => typeof entry === 'object' && entry !== null)
    .map(entry => ({ name: String(entry.name ?? ''), status: String(entry.status ?? '') }))
}

/**
 * Checks what works on each service profile. Profiles are checked in parallel; a profile checked
 * again while a check runs shows the answer of the check started last, never an older one.
 */
export function useConnectionHealthChecks(options: ConnectionHealthOptions) {
  const states = ref<Record<string, ProfileHealthState>>({})
  const latestRun = new Map<string, number>()
  const transport = () => options.transport ?? serviceTransport()
  const { t } = options

  async function gather(profile: ServiceProfile): Promise<HealthFacts> {
    const token = await readSession(profile.id).catch(() => null)
    const started = performance.now()
    const health = await settle(profileRequest<HealthAnswer>(transport(), profile, null, '/health'))
    const base = { clientVersion: options.clientVersion(), signedIn: !!token }
    if ('failure' in health) return { ...base, health: { failure: healthFailureText(health.failure, t) } }
    const elapsedMs = performance.now() - started
    const [database, providers] = await Promise.all([
      token ? settle(profileRequest<{ status?: unknown, databaseName?: unknown }>(transport(), profile, token, '/health/database')) : null,
      token ? settle(profileRequest<unknown>(transport(), profile, token, '/config/providers')) : null,
    ])
    const facts: HealthFacts = { ...base, health: { answer: health.value ?? {}, elapsedMs }, liveConnected: options.liveConnected(profile) }
    if (database) {
      facts.database = 'failure' in database
        ? { available: false, reason: healthFailureText(database.failure, t) }
        : database.value?.status === 'ok'
          ? { available: true, name: typeof database.value.databaseName === 'string' ? database.value.databaseName : '' }
          : { available: false, reason: t('services.msg.theDatabaseIsUnavailable') }
    }
    if (providers) {
      facts.providers = 'failure' in providers ? { failure: healthFailureText(providers.failure, t) } : { list: providerList(providers.value) }
    }
    return facts
  }

  async function check(profile: ServiceProfile): Promise<void> {
    const run = (latestRun.get(profile.id) ?? 0) + 1
    latestRun.set(profile.id, run)
    const previous = states.value[profile.id]
    states.value[profile.id] = { checks: previous?.checks ?? [], checkedAt: previous?.checkedAt ?? null, checking: true }
    const facts = await gather(profile)
    if (latestRun.get(profile.id) !== run) return
    states.value[profile.id] = { checks: buildHealthChecks(facts, t), checkedAt: new Date(), checking: false }
  }

  function checkAll(profiles: readonly ServiceProfile[]): Promise<void> {
    return Promise.all(profiles.map(check)).then(() => {})
  }

  return { states, check, checkAll }
}
