import { isDesktopShell } from '~~/shell/bridge'
import { useServiceAuth } from '~/composables/useServiceAuth'
import { useServiceProfileRegistry } from '~/composables/useServiceProfileRegistry'
import { signInRedirect } from '~/utils/sign-in-redirect'
import { reportUiDiagnostic } from '~/utils/ui-diagnostics'

// Pages that need a session send a signed-out user to the sign-in page; a first start in the
// desktop sets up a service connection first.
export default defineNuxtRouteMiddleware(async (to) => {
  const auth = useServiceAuth()
  const registry = useServiceProfileRegistry()
  // A failed restore leaves a state to decide on (signed out leads to the sign-in page).
  await auth.restore().catch(failure => reportUiDiagnostic('browser', failure, { operation: 'service_session_restore' }))
  registry.hydrateProfiles()
  // The Live window is frameless and always on top: signed out, its own page says to sign in in
  // the main window instead of showing a sign-in page there.
  if (to.path === '/live' && isDesktopShell()) return
  const redirect = signInRedirect(
    { path: to.path, fullPath: to.fullPath, query: to.query },
    { desktop: isDesktopShell(), registryExists: registry.isConfigured.value, signedIn: auth.isAuthenticated.value },
  )
  if (redirect !== null) return navigateTo(redirect)
})
