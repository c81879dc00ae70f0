import { useI18n } from 'vue-i18n'
import { createAutosaveStatus, useAutosave } from '~/composables/useAutosave'
import { storeSave, useStoredSettingsForm } from '~/composables/settings/useStoredSettingsForm'
import { useModelTest } from '~/composables/settings/useModelTest'
import { fallbackPayload, modelChoiceRefusal, providerTypeOf, readFallback } from '~/utils/settings/model-roles'

/** The default model card: filled from `FALLBACK`, saved as it changes once a model goes with its provider. */
export function useFallbackModelSettings() {
  const { t } = useI18n()
  const { appConfig, values: choice, ready, loading, loadFailed, reload } = useStoredSettingsForm(readFallback, readFallback([]))
  const status = createAutosaveStatus()
  const test = useModelTest()
  const providerType = computed(() => providerTypeOf(appConfig.providers, choice.value.provider))
  const refusal = computed(() => (modelChoiceRefusal(choice.value) ? t(modelChoiceRefusal(choice.value)) : ''))

  onMounted(() => void appConfig.getProviders())

  useAutosave(choice, async (value) => {
    const payload = fallbackPayload(value, providerTypeOf(appConfig.providers, value.provider))
    await storeSave(appConfig, () => appConfig.bulkUpdateConfig(payload), t('modelSettings.fallback.saveFailed'))
    await appConfig.fetchAppConfigs()
  }, { status, ready, invalid: value => (modelChoiceRefusal(value) ? t(modelChoiceRefusal(value)) : '') })

  function clear(): void {
    choice.value = { ...choice.value, provider: '', model: '' }
  }

  return {
    appConfig, choice, status, loading, loadFailed, reload, providerType, refusal, clear,
    test: () => test(choice.value.provider, choice.value.model),
  }
}
