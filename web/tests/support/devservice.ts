// The reference service, started once per test file on a free loopback port with its test controls.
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
