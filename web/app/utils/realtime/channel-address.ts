export interface ChannelAddress {
  origin: string
  /** The Socket.IO path; the client library adds the final "/". */
  path: string
}

/** Where a profile endpoint's event channel lives: its origin, and its path without `/api/v1` plus `/api/v1/ws/events`. */
export function channelAddress(endpoint: string): ChannelAddress {
  const url = new URL(endpoint)
  const prefix = url.pathname.replace(/\/api\/v1\/?$/, '').replace(/\/$/, '')
  return { origin: url.origin, path: `${prefix}/api/v1/ws/events` }
}
