import { useAppConfigStore } from '~/stores/app-config'
import { appConfigurationFailureText, needsAppConfiguration } from '~/utils/app-config-guard'

// Pages that read the application configuration as they open get it loaded first.
export default defineNuxtRouteMiddleware(async (to) => {
  const appConfig = useAppConfigStore()
  if (!needsAppConfiguration(to.path, appConfig.appConfigs.length)) return
  try {
    await appConfig.fetchAppConfigs()
  } catch (failure) {
    window.alert(appConfigurationFailureText(failure))
    return abortNavigation()
  }
})
