import { useI18n } from 'vue-i18n'
import { useAppConfigStore } from '~/stores/app-config'
import { runModelTest } from '~/utils/settings/model-roles'

/** Tests a provider's model, telling the outcome in a toast that replaces the "testing" one. */
export function useModelTest() {
  const { t } = useI18n()
  const toast = useToast()
  const appConfig = useAppConfigStore()
  const port = {
    add: (shown: Parameters<typeof toast.add>[0]) => toast.add(shown),
    update: (id: string, shown: Parameters<typeof toast.update>[1]) => toast.update(id, shown),
  }

  return (provider: string, model: string) => runModelTest(
    () => appConfig.testModel(provider, model),
    () => appConfig.error || t('modelSettings.test.failed'),
    port,
    {
      testing: t('modelSettings.test.testing'),
      attempting: t('modelSettings.test.attempting', { model }),
      succeeded: t('modelSettings.test.succeeded'),
      connected: t('modelSettings.test.connected', { model }),
    },
  )
}
