import type { RouteLocationNormalized } from 'vue-router'
import { useServiceAuth } from '~/composables/useServiceAuth'
import { useSettingsModal } from '~/composables/useSettingsModal'
import { settingsModalPath, type GuardedRoute } from '~/utils/settings-modal'

function guarded(route: RouteLocationNormalized): GuardedRoute {
  return { path: route.path, name: route.name, matchedNames: route.matched.map(record => record.name), query: route.query, hash: route.hash }
}

// A link to a settings page from anywhere else in the workspace shows that page in the settings
// modal over the current page; the address stays.
export default defineNuxtRouteMiddleware((to, from) => {
  const path = settingsModalPath(guarded(to), guarded(from), useServiceAuth().isAuthenticated.value)
  if (path === null) return
  useSettingsModal().show(path)
  return abortNavigation()
})
