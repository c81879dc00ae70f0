// The reference service, started once per test file on a free loopback port with its test controls.
import { afterAll, beforeAll, beforeEach } from 'vitest'
// @ts-expect-error The service's own test helper is plain JavaScript.
import { startDevservice } from '../../../devservice/test/support/service_process.js'

export interface LoggedRequest {
  method: string
  path: string
  status: number
  [field: string]: unknown
}

export interface Devservice {
  origin: string
  fixture(name: string, body?: unknown, method?: string): Promise<any>
  stop(): Promise<void>
}

export async function startReferenceService(): Promise<Devservice & { endpoint: string, requests(): Promise<LoggedRequest[]>, issueToken(): Promise<string> }> {
  const service: Devservice = await startDevservice()
  return {
    ...service,
    endpoint: `${service.origin}/api/v1`,
    async requests() {
      return (await service.fixture('requests', undefined, 'GET')).requests
    },
    async issueToken() {
      return (await service.fixture('session', { action: 'issue' })).token
    },
  }
}

export type ReferenceService = Awaited<ReturnType<typeof startReferenceService>>

/**
 * Starts the reference service before the tests of the enclosing file or suite and stops it after
 * them; with `resetEach` the service forgets before each test what the ones before it did, ahead
 * of the suite's own set-up. The answered object holds the running service from the first test on.
 */
export function useReferenceService({ resetEach = true } = {}): ReferenceService {
  const service = {} as ReferenceService
  beforeAll(async () => {
    Object.assign(service, await startReferenceService())
  }, 30_000)
  afterAll(() => service.stop?.())
  if (resetEach) beforeEach(() => service.fixture('reset', {}))
  return service
}
