import { defaultLocalServiceEndpoint } from './service-profile'
import type { ServiceRequest } from './service-request'

// The window's `$api` and its router, handed over by the api plugin to the code that is not a
// component (the session composable, stores).

export interface InstalledServiceApi {
  api: ServiceRequest
  apiBase: string
  navigate(path: string): unknown
  currentPath(): string
}

let installed: InstalledServiceApi | undefined

export function installServiceApi(service: InstalledServiceApi): void {
  installed = service
}

/** The runtime configuration's service address, used while no profile names one. */
export function serviceApiBase(): string {
  return installed?.apiBase ?? defaultLocalServiceEndpoint
}

export function serviceApi(): InstalledServiceApi {
  if (!installed) throw new Error('The service client is not ready.')
  return installed
}
