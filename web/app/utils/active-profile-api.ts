import { StaleServiceProfileResponseError, serviceErrorCode, sessionErrorCodes } from './service-errors'
import { activeProfileRetryStatuses, createServiceRequest, type RequestTarget, type ServiceRequest, type Transport } from './service-request'

// `$api`: requests of the active profile. Answers that arrive after a switch never reach their
// caller, and a rejected session ends the session unless the answer belongs to an older one or
// to a request that carried no session.

export const pagesThatStayOnSessionEnd: ReadonlySet<string> = new Set(['/auth/login', '/about', '/updates'])

export interface ActiveProfileApiSetting {
  transport: Transport
  /** The active profile's target, or null when no profile context is active. */
  activeTarget(): RequestTarget | null
  fallbackBase(): string
  handleAuthorizationError(code: string): unknown
  currentPath(): string
  navigate(path: string): void | Promise<void>
}

export function createActiveProfileApi(setting: ActiveProfileApiSetting): ServiceRequest {
  const target = (): RequestTarget => setting.activeTarget() ?? { profileId: null, endpoint: setting.fallbackBase(), token: null, teamId: null }
  return createServiceRequest(setting.transport, target, activeProfileRetryStatuses, {
    answered(sent, context) {
      const current = target()
      if (current.profileId !== sent.profileId || current.endpoint !== sent.endpoint) {
        throw new StaleServiceProfileResponseError(sent.profileId ?? 'unconfigured')
      }
      const status = context.response?.status ?? 0
      if (status < 400) return
      // Only a refused credential ends a session: a request sent without one (before the saved
      // session was read, or after it ended) speaks of none, and its answer would otherwise wipe
      // the sentence of the request that did notice the session ending.
      if (!sent.authorization) return
      const currentAuthorization = current.token ? `Bearer ${current.token}` : null
      if (sent.authorization !== currentAuthorization) return
      const code = serviceErrorCode(context.response?._data)
      if (!code || !sessionErrorCodes.has(code)) return
      void Promise.resolve(setting.handleAuthorizationError(code)).then(() => {
        if (!pagesThatStayOnSessionEnd.has(setting.currentPath())) return setting.navigate('/auth/login')
      })
    },
  })
}
