import { computed, onScopeDispose, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useI18n } from 'vue-i18n'
import { useUserConfigStore } from '../../stores/user-config'
import {
  prepareComposerImage, type ComposerImage, type ComposerImageSource,
} from '../../utils/research/composerImages'
import { isRecord } from '../../utils/research/types'
import { serviceApi } from '../../utils/service-api'
import { reportUiDiagnostic } from '../../utils/ui-diagnostics'

// The images of the message being written: at most ten, prepared as they are added, with the
// model's image support read once images are present.

export const maxMessageImages = 10
export const previewReleaseDelayMs = 120_000

interface ImageSupport {
  supportsImages: boolean
  models: string[]
}

function base64Blob(data: string, type: string): Blob {
  const binary = atob(data)
  const bytes = new Uint8Array(binary.length)
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index)
  return new Blob([bytes], { type })
}

function serviceErrorText(error: unknown): string | null {
  const data = (error as { data?: unknown } | null)?.data
  if (isRecord(data) && typeof data.error === 'string' && data.error) return data.error
  return error instanceof Error && error.message ? error.message : null
}

export function useComposerImages(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const { t } = useI18n()
  const userConfig = useUserConfigStore()
  const items = shallowRef<ComposerImage[]>([])
  const adding = ref(0)
  const error = ref<string | null>(null)
  const support = shallowRef<ImageSupport | null>(null)
  const pendingReleases = new Set<ReturnType<typeof setTimeout>>()

  const blockedReason = computed(() => {
    if (items.value.length === 0 || !support.value || support.value.supportsImages) return null
    const models = support.value.models.join(', ') || t('conversation.images.theModel')
    return t('conversation.images.blocked', { models })
  })

  async function checkSupport(): Promise<void> {
    const project = toValue(projectId) || null
    try {
      const answer = await serviceApi().api<unknown>('/projects/research/images/support', { query: project ? { projectId: project } : {} })
      if (isRecord(answer) && typeof answer.supportsImages === 'boolean') {
        support.value = { supportsImages: answer.supportsImages, models: Array.isArray(answer.models) ? answer.models.map(String) : [] }
      }
    } catch (failure) {
      support.value = null
      reportUiDiagnostic('browser', failure, { operation: 'composer_image_support' })
    }
  }

  watch(() => toValue(projectId), () => { if (items.value.length > 0) void checkSupport() })

  function room(): number {
    return maxMessageImages - items.value.length - adding.value
  }

  async function addBlobs(files: readonly Blob[], source: ComposerImageSource): Promise<number> {
    error.value = null
    const taken = files.slice(0, Math.max(0, room()))
    if (taken.length < files.length) error.value = t('conversation.images.tooMany', { count: maxMessageImages })
    if (taken.length === 0) return 0
    if (items.value.length === 0 && adding.value === 0) void checkSupport()
    adding.value += taken.length
    let added = 0
    for (const file of taken) {
      try {
        const name = (file instanceof File && file.name) || t('conversation.images.pasted')
        const result = await prepareComposerImage(file, name, source, userConfig.images.reduction)
        if ('error' in result) {
          error.value = t(`conversation.images.${result.error.key}`, result.error.params)
          continue
        }
        items.value = [...items.value, result.image]
        added += 1
      } catch (failure) {
        error.value = t('conversation.images.addFailed')
        reportUiDiagnostic('browser', failure, { operation: 'composer_image_add' })
      } finally {
        adding.value -= 1
      }
    }
    return added
  }

  async function addSource(reference: { path: string } | { url: string }): Promise<boolean> {
    error.value = null
    if (room() <= 0) {
      error.value = t('conversation.images.tooMany', { count: maxMessageImages })
      return false
    }
    let answer: unknown
    try {
      answer = await serviceApi().api<unknown>('/projects/research/images/resolve', { method: 'POST', body: reference })
    } catch (failure) {
      error.value = serviceErrorText(failure) ?? t('conversation.images.readFailed')
      return false
    }
    if (!isRecord(answer) || typeof answer.data !== 'string') {
      error.value = t('conversation.images.readFailed')
      return false
    }
    const type = typeof answer.mimeType === 'string' ? answer.mimeType : ''
    const name = typeof answer.name === 'string' && answer.name ? answer.name : 'image'
    const file = new File([base64Blob(answer.data, type)], name, { type })
    return (await addBlobs([file], 'path' in reference ? 'path' : 'url')) > 0
  }

  function remove(item: ComposerImage): void {
    items.value = items.value.filter(entry => entry !== item)
    URL.revokeObjectURL(item.previewUrl)
    if (items.value.length === 0) error.value = null
  }

  /** Empties the composer; the sent message still shows the previews for a while. */
  function release(): void {
    const previews = items.value.map(item => item.previewUrl)
    items.value = []
    error.value = null
    const timer = setTimeout(() => {
      pendingReleases.delete(timer)
      for (const url of previews) URL.revokeObjectURL(url)
    }, previewReleaseDelayMs)
    pendingReleases.add(timer)
  }

  onScopeDispose(() => {
    for (const item of items.value) URL.revokeObjectURL(item.previewUrl)
  })

  return { items, adding, error, blockedReason, addBlobs, addSource, remove, release, checkSupport }
}

export type ComposerImages = ReturnType<typeof useComposerImages>
