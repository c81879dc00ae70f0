import type { RouteLocationNormalizedLoaded } from 'vue-router'

/** The cache of pages kept alive between visits: the least recently used of more than 12 is dropped. */
export const pageKeepAlive = { max: 12 }

/** Which cached instance a visit reuses: the route's `key` meta (a text, or made from the route), else one instance per route. */
export function pageCacheKey(route: RouteLocationNormalizedLoaded): string {
  const key = route.meta.key
  if (typeof key === 'function') return key(route)
  if (typeof key === 'string') return key
  return route.matched.at(-1)?.path ?? route.path
}

const routeParam = (route: Pick<RouteLocationNormalizedLoaded, 'params'>, name: string) => {
  const value = route.params[name]
  return Array.isArray(value) ? value[0] ?? '' : value ?? ''
}

/** The page key of a note page: one instance per project and note ("new" is a note of its own). */
export function notePageKey(route: Pick<RouteLocationNormalizedLoaded, 'params'>): string {
  return `note:${routeParam(route, 'id')}:${routeParam(route, 'noteId')}`
}
