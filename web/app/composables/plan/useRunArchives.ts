import { ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '~~/i18n/translate'
import { isRecord } from '../../utils/execution/task-run'
import { archiveSentence } from '../../utils/progress-rules'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'

// The archives of a project's ended runs: listed, made from what has ended and restored, each
// action followed by a sentence saying what it moved.

export interface RunArchive {
  name: string
  createdAt?: string
  sizeBytes?: number
}

const countOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

export function useRunArchives(projectId: MaybeRefOrGetter<string | null>, afterChange: () => Promise<unknown> | void) {
  const archives = shallowRef<RunArchive[]>([])
  const busy = ref(false)
  const message = ref<string | null>(null)
  const failed = ref(false)
  let generation = 0

  async function list(): Promise<void> {
    const project = toValue(projectId)
    if (!project) return
    const started = ++generation
    try {
      const answer = await serviceApi().api<unknown>(servicePath`/projects/${project}/roadmap-executions/archives`)
      if (started !== generation) return
      archives.value = (isRecord(answer) && Array.isArray(answer.data) ? answer.data : []).filter((entry): entry is RunArchive => isRecord(entry) && typeof entry.name === 'string')
    } catch (failure) {
      if (started === generation) {
        message.value = apiErrorText(failure, translateMessage('plan.progress.archiveFailed'))
        failed.value = true
      }
    }
  }

  async function act(work: (project: string) => Promise<string>): Promise<void> {
    const project = toValue(projectId)
    if (!project || busy.value) return
    busy.value = true
    try {
      message.value = await work(project)
      failed.value = false
      await afterChange()
      await list()
    } catch (failure) {
      message.value = apiErrorText(failure, translateMessage('plan.progress.archiveFailed'))
      failed.value = true
    } finally {
      busy.value = false
    }
  }

  const archiveEnded = () => act(async (project) => {
    const answer = await serviceApi().api<unknown>(servicePath`/projects/${project}/roadmap-executions/archives`, { method: 'POST', body: { olderThanDays: 0 } })
    const record = isRecord(answer) ? answer : {}
    if (!record.name) return translateMessage('plan.progress.nothingToArchive')
    return archiveSentence('Archived', { roadmaps: countOf(record.roadmaps), taskRuns: countOf(record.taskRuns) })
  })

  const restore = (name: string) => act(async (project) => {
    const answer = await serviceApi().api<unknown>(servicePath`/projects/${project}/roadmap-executions/archives/${name}/restore`, { method: 'POST', body: {} })
    const record = isRecord(answer) ? answer : {}
    return archiveSentence('Restored', { roadmaps: countOf(record.roadmaps), taskRuns: countOf(record.taskRuns) })
  })

  watch(() => toValue(projectId), () => {
    archives.value = []
    message.value = null
    failed.value = false
    void list()
  }, { immediate: true })

  return { archives, busy, message, failed, archiveEnded, restore }
}
