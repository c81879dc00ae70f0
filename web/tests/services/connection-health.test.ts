import { fetch as nodeFetch } from 'undici'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import { writeSession } from '../../shell/credentials'
import { useConnectionHealthChecks } from '../../app/composables/useConnectionHealthChecks'
import {
  buildHealthChecks, healthFailureText, healthReportText, summarizeHealth, type HealthFacts,
} from '../../app/utils/connection-health'
import { localServiceProfileId, type ServiceProfile } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'

const t = translateEnglish

const answered = (answer: object, elapsedMs = 120): HealthFacts['health'] => ({ answer, elapsedMs })
const facts = (change: Partial<HealthFacts> = {}): HealthFacts => ({
  health: answered({ status: 'ok', version: '1.0.0' }),
  clientVersion: '1.0.0',
  signedIn: true,
  database: { available: true, name: 'main' },
  providers: { list: [{ name: 'OpenRouter', status: 'active' }] },
  liveConnected: true,
  ...change,
})
const rowOf = (rows: ReturnType<typeof buildHealthChecks>, id: string) => rows.find(row => row.id === id)

describe('health rows', () => {
  it('warns of a slow "ok" answer in seconds and calls the service degraded', () => {
    const rows = buildHealthChecks(facts({ health: answered({ status: 'ok', version: '1.0.0' }, 3500) }), t)
    expect(rowOf(rows, 'responds')).toMatchObject({ status: 'warning', detail: 'answered in 3.5 s' })
    expect(summarizeHealth(rows)).toBe('degraded')
    expect(summarizeHealth(buildHealthChecks(facts(), t))).toBe('healthy')
  })

  it('gives four rows and offline when /health fails with 503', () => {
    const reason = healthFailureText({ status: 503, data: { error: 'Unavailable' } }, t)
    const rows = buildHealthChecks(facts({ health: { failure: reason } }), t)
    expect(rows.map(row => [row.id, row.status])).toEqual([['responds', 'error'], ['version', 'skipped'], ['database', 'skipped'], ['live', 'skipped']])
    expect(rows[0]!.detail).toBe('The service answers but the database is unavailable')
    expect(summarizeHealth(rows)).toBe('offline')
  })

  it('without a session warns, leaves the database for later and shows no providers', () => {
    const rows = buildHealthChecks(facts({ signedIn: false, database: undefined, providers: undefined }), t)
    expect(rowOf(rows, 'signed-in')).toMatchObject({ status: 'warning', detail: 'Not signed in to this service' })
    expect(rowOf(rows, 'database')).toMatchObject({ status: 'skipped', detail: 'Checked once signed in' })
    expect(rowOf(rows, 'providers')).toBeUndefined()
  })

  it.each([
    ['a profile not in use leaves live updates for later', facts({ liveConnected: undefined }), 'live', 'skipped', 'Connected while this service is the one in use'],
    ['memory at exactly 90 warns', facts({ health: answered({ status: 'ok', system: { memory: { usedPercent: 90 } } }) }), 'memory', 'warning', '90% used'],
    ['a load of 3.6 on 4 cores is 90 and warns', facts({ health: answered({ status: 'ok', system: { loadAverage: [3.6, 1, 1], cpuCount: 4 } }) }), 'cpu', 'warning', '90% of 4 cores (1 min average)'],
    ['no provider warns', facts({ providers: { list: [] } }), 'providers', 'warning', 'No provider yet. Add one in Models and providers.'],
    ['differing versions warn', facts({ clientVersion: '0.9.0' }), 'version', 'warning', 'App 0.9.0 · service 1.0.0: they differ; update the older one'],
    ['a starting embedding server with a code warns', facts({ health: answered({ status: 'ok', checks: { llamaServer: { status: 'starting', role: 'embedding', errorCode: 'E1' } } }) }), 'local-models', 'warning', 'Starting · embeddings · E1'],
    ['an odd status is reported', facts({ health: answered({ status: 'busy' }, 40) }), 'responds', 'warning', 'Reports busy · answered in 40 ms'],
  ])('%s', (_name, given, id, status, detail) => {
    expect(rowOf(buildHealthChecks(given, t), id)).toMatchObject({ status, detail })
  })

  it('leaves an unavailable local model server out', () => {
    expect(rowOf(buildHealthChecks(facts({ health: answered({ checks: { llamaServer: { status: 'unavailable' } } }) }), t), 'local-models')).toBeUndefined()
  })

  it.each([
    [{ status: 409, data: { code: 'user_database_incompatible' } }, 'The database was made by an older release'],
    [{ statusCode: 401 }, 'The saved session was refused; sign in again'],
    [{ status: 418 }, 'The service answered with 418'],
    [new TypeError('fetch failed'), 'No answer. Is the service running'],
  ])('names the reason of %o', (failure, start) => {
    expect(healthFailureText(failure, t)).toMatch(new RegExp(`^${start}`))
  })

  it('reports the rows for an admin, checked in UTC', () => {
    const rows = buildHealthChecks(facts({ liveConnected: false }), t)
    const report = healthReportText('Team', 'https://team.example/api/v1', rows, new Date('2026-12-27T04:00:00Z'))
    expect(report.split('\n')[0]).toBe('Team (https://team.example/api/v1) · checked 2026-12-27T04:00:00.000Z')
    expect(report).toContain('- Live updates: warning · Not connected; reconnecting')
  })
})

describe('checking the reference service', () => {
  const service = useReferenceService()
  let profile: ServiceProfile
  let token: string
  beforeEach(async () => {
    profile = { id: localServiceProfileId, name: 'Local', kind: 'local', endpoint: service.endpoint, remoteType: null, serviceVersion: null, activeTeamId: null }
    token = await service.issueToken()
    await writeSession(profile.id, token)
  })
  afterEach(() => window.localStorage.clear())

  const checks = () => useConnectionHealthChecks({
    t, clientVersion: () => null, liveConnected: () => true, transport: nodeFetch as unknown as typeof fetch,
  })

  it('reads health, database and providers with the saved session, and the report carries no token', async () => {
    const health = checks()
    await health.check(profile)
    const state = health.states.value[profile.id]!
    expect(state.checking).toBe(false)
    expect(state.checks.map(row => row.id)).toEqual(['responds', 'version', 'signed-in', 'database', 'live', 'providers', 'memory', 'cpu'])
    expect(rowOf(state.checks, 'database')).toMatchObject({ status: 'ok', detail: 'Available · in-memory' })
    expect(rowOf(state.checks, 'providers')!.detail).toBe('OpenRouter on · Local models on')
    expect(healthReportText(profile.name, profile.endpoint, state.checks, state.checkedAt!)).not.toContain(token)
  })

  it('shows a slowed service as degraded and one answering 503 as offline', async () => {
    await service.fixture('health', { status: 'ok', system: { memory: { usedPercent: 10 } } })
    await service.fixture('delay', { method: 'GET', path: '/api/v1/health', ms: 3500 })
    const health = checks()
    await health.check(profile)
    // The held-back answer takes 3.5 s plus whatever a loaded machine adds.
    const responds = rowOf(health.states.value[profile.id]!.checks, 'responds')!
    expect(responds.status).toBe('warning')
    const seconds = Number(/^answered in (\d+\.\d) s$/.exec(responds.detail ?? '')?.[1])
    expect(seconds).toBeGreaterThanOrEqual(3.5)
    expect(seconds).toBeLessThan(5)
    expect(summarizeHealth(health.states.value[profile.id]!.checks)).toBe('degraded')

    await service.fixture('fail', { method: 'GET', path: '/api/v1/health', status: 503, count: 10 })
    await health.check(profile)
    expect(summarizeHealth(health.states.value[profile.id]!.checks)).toBe('offline')
  }, 15_000)

  it('keeps the answer of the check started last when an older one finishes later', async () => {
    // The first /health read is held back and then answers; the second fails at once.
    await service.fixture('delay', { method: 'GET', path: '/api/v1/health', ms: 1000 })
    const health = checks()
    const older = health.check(profile)
    await new Promise(resolve => setTimeout(resolve, 200))
    await service.fixture('fail', { method: 'GET', path: '/api/v1/health', status: 418 })
    await health.check(profile)
    expect(summarizeHealth(health.states.value[profile.id]!.checks)).toBe('offline')
    await older
    expect(rowOf(health.states.value[profile.id]!.checks, 'responds')).toMatchObject({ status: 'error', detail: 'The service answered with 418' })
  }, 15_000)
})
