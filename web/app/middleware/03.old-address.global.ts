import { readLastPlace } from '~/utils/last-places'
import { oldAddressRedirect } from '~/utils/old-address'

// Old addresses keep working: they are replaced by the page that took their place, with the
// address's own query (its values winning) and hash. The old address never enters the history: a
// redirect takes its place, and the first load of the window replaces its own entry. (Asking for a
// replacing redirect would replace the page the user came from instead.)
export default defineNuxtRouteMiddleware((to) => {
  const target = oldAddressRedirect(to.path, readLastPlace)
  if (!target) return
  return navigateTo({ path: target.path, query: { ...target.query, ...to.query }, hash: to.hash })
})
