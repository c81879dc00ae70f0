import type { ServiceProfile } from './service-profile'
import type { ServiceProfileContext } from './service-profile-context'

type Translate = (key: string) => string

/** The switcher's line under a profile's name: its type, " · ", and the state of its session. */
export function profileDescription(profile: ServiceProfile, context: ServiceProfileContext | undefined, t: Translate): string {
  const type = profile.kind === 'local'
    ? t('services.localServiceName')
    : profile.remoteType === 'team' ? t('services.teamService') : t('services.personalService')
  return `${type} · ${profileStateText(context, t)}`
}

function profileStateText(context: ServiceProfileContext | undefined, t: Translate): string {
  if (!context?.hydrated) return t('services.notChecked')
  if (context.error) return context.error
  if (context.authorizationState === 'approved') return t('services.signedIn')
  if (context.authorizationState === 'welcome') return t('services.signInRequired')
  return context.authorizationState.replaceAll('-', ' ')
}
