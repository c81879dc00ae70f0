import type { RouteLocationNormalizedLoaded } from 'vue-router'

/** The cache of pages kept alive between visits: the least recently used of more than 12 is dropped. */
export const pageKeepAlive = { max: 12 }

/** Which cached instance a visit reuses: the route's `key` meta (or what it makes of the route), else one instance per route. */
export function pageCacheKey(route: RouteLocationNormalizedLoaded): string {
  if (typeof route.meta.key === 'string') return route.meta.key
  if (typeof route.meta.key === 'function') return route.meta.key(route)
  return route.matched.at(-1)?.path ?? route.path
}
