import { until } from '@vueuse/core'
import { useI18n } from 'vue-i18n'
import { createAutosaveStatus, useAutosave } from '~/composables/useAutosave'
import { useStoredSettingsForm } from '~/composables/settings/useStoredSettingsForm'
import { useModelTest } from '~/composables/settings/useModelTest'
import { useModelDownloadsStore } from '~/stores/model-downloads'
import type { EmbeddingModelStatus } from '~/utils/model-catalog'
import { embeddingDownloadProgress, knowledgeBaseRefusal, readKnowledgeBase, saveKnowledgeBase } from '~/utils/settings/knowledge-base'

/**
 * The knowledge base page: the switch and embedding model saved as they change (the key of the
 * other mode removed after each save), and the local model's status, read again after a download.
 */
export function useKnowledgeBaseSettings() {
  const { t } = useI18n()
  const { appConfig, values: form, ready, loading, loadFailed, reload } = useStoredSettingsForm(readKnowledgeBase, readKnowledgeBase([]))
  const downloads = useModelDownloadsStore()
  const status = createAutosaveStatus()
  const test = useModelTest()
  const modelStatus = ref<EmbeddingModelStatus | null>(null)
  const readingStatus = ref(false)

  const refusal = computed(() => (knowledgeBaseRefusal(form.value) ? t(knowledgeBaseRefusal(form.value)) : ''))
  const storedEnabled = computed(() => appConfig.getConfigValue('KNOWLEDGE_BASE'))
  const downloadProgress = computed(() => embeddingDownloadProgress(downloads.embeddingDownload))

  async function readModelStatus(): Promise<void> {
    readingStatus.value = true
    try {
      modelStatus.value = await appConfig.fetchEmbeddingModelStatus()
    } finally {
      readingStatus.value = false
    }
  }

  onMounted(async () => {
    void appConfig.getProviders()
    await until(ready).toBe(true)
    await readModelStatus()
  })
  watch(() => downloads.finished.embedding, () => void readModelStatus())

  useAutosave(form, value => saveKnowledgeBase(appConfig, value, t), { status, ready, invalid: value => (knowledgeBaseRefusal(value) ? t(knowledgeBaseRefusal(value)) : '') })

  function clear(): void {
    form.value = { ...form.value, provider: '', model: '' }
  }

  return {
    appConfig, form, status, loading, loadFailed, reload, refusal, storedEnabled, modelStatus, readingStatus, downloadProgress,
    isDownloading: computed(() => downloadProgress.value !== null),
    download: () => void downloads.downloadEmbeddingModel(),
    test: () => test(form.value.provider, form.value.model),
    clear,
  }
}
