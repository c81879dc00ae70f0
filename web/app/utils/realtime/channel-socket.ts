import { io, type Socket } from 'socket.io-client'
import { markRaw } from 'vue'
import { serviceErrorCode, sessionErrorCodes } from '../service-errors'
import type { ServiceRequest } from '../service-request'
import { channelAddress } from './channel-address'

// What both kinds of channel share: the one-time ticket and a socket that connects only when told
// to and never reconnects by itself (the channels run their own schedule).

export interface ChannelConnectData {
  ticket: string
  lastEventId?: string
  eventTypes: string[]
}

export async function requestWebsocketTicket(request: ServiceRequest): Promise<string> {
  const answer = await request<{ ticket?: unknown }>('/auth/websocket-ticket', { method: 'POST', body: {} })
  if (typeof answer?.ticket !== 'string' || !answer.ticket) throw new Error('The service answered without a websocket ticket')
  return answer.ticket
}

/** The session code of a failed request when it is one that ends the session. */
export function sessionEndingCode(failure: unknown): string | undefined {
  const code = serviceErrorCode((failure as { data?: unknown } | null)?.data)
  return code && sessionErrorCodes.has(code) ? code : undefined
}

export function connectData(ticket: string, lastEventId: string | null | undefined, eventTypes: string[]): ChannelConnectData {
  return { ticket, ...(lastEventId ? { lastEventId } : {}), eventTypes }
}

export function createChannelSocket(endpoint: string, auth: ChannelConnectData): Socket {
  const address = channelAddress(endpoint)
  return markRaw(io(address.origin, {
    path: address.path,
    autoConnect: false,
    reconnection: false,
    forceNew: true,
    auth: { ...auth },
  }))
}
