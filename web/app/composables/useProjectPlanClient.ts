import { computed, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { translateMessage } from '~~/i18n/translate'
import { isRecord } from '../utils/execution/task-run'
import { nextPhaseOrder, statusHops, type PlanMilestone, type PlanSpecification, type PlanTask } from '../utils/plan-helpers'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import { apiErrorText, StaleServiceProfileResponseError } from '../utils/service-errors'

// One project's plan, read whole and edited one record at a time. Every change and every newer
// read moves the generation on, so a read that started earlier never puts back what it saw.

export const taskPageSize = 100

export type PlanRecordKind = 'specification' | 'milestone' | 'task'

function listOf(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer
  if (isRecord(answer) && Array.isArray(answer.data)) return answer.data
  return []
}

const withId = <T>(entries: unknown[]): T[] => entries.filter(entry => isRecord(entry) && typeof entry.id === 'string' && entry.id !== '') as T[]

/**
 * Every task of a project, page by page. Stops at an empty page, at the answer's total, and,
 * for a service that pages differently or not at all, at a bare list, a short page or a page
 * that brings no new task.
 */
export async function readAllTasks(projectId: string): Promise<PlanTask[]> {
  const collected = new Map<string, PlanTask>()
  for (let page = 1; ; page += 1) {
    const answer = await serviceApi().api<unknown>(servicePath`/tasks`, { query: { projectId, page, pageSize: taskPageSize } })
    const tasks = withId<PlanTask>(listOf(answer))
    const before = collected.size
    for (const task of tasks) collected.set(task.id, task)
    const total = isRecord(answer) && typeof answer.total === 'number' ? answer.total : null
    const finished = Array.isArray(answer) || tasks.length === 0 || tasks.length < taskPageSize
      || collected.size === before || (total !== null && collected.size >= total)
    if (finished) return [...collected.values()]
  }
}

export function useProjectPlanClient(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const specifications = shallowRef<PlanSpecification[]>([])
  const milestones = shallowRef<PlanMilestone[]>([])
  const tasks = shallowRef<PlanTask[]>([])
  const reading = ref(0)
  const loading = computed(() => reading.value > 0)
  const error = ref<string | null>(null)
  let generation = 0
  const current = () => toValue(projectId) || null

  async function refresh(): Promise<void> {
    const project = current()
    if (!project) return
    const started = ++generation
    reading.value += 1
    try {
      const [specAnswer, allTasks] = await Promise.all([
        serviceApi().api<unknown>(servicePath`/projects/${project}/specifications`),
        readAllTasks(project),
      ])
      const specs = withId<PlanSpecification>(listOf(specAnswer))
      const phases = (await Promise.all(specs.map(spec => serviceApi().api<unknown>(servicePath`/projects/${project}/specifications/${spec.id}/milestones`))))
        .flatMap(answer => withId<PlanMilestone>(listOf(answer)))
      if (started !== generation || project !== current()) return
      specifications.value = specs
      milestones.value = phases
      tasks.value = allTasks
      error.value = null
    } catch (failure) {
      if (started === generation && !(failure instanceof StaleServiceProfileResponseError)) {
        error.value = apiErrorText(failure, translateMessage('plan.errors.read'))
      }
    } finally {
      reading.value -= 1
    }
  }

  function projectOrThrow(): string {
    const project = current()
    if (!project) throw new Error(translateMessage('plan.errors.read'))
    return project
  }

  /** A change is under way: reads started before it are now stale. */
  function changing(): void {
    generation += 1
  }

  const merged = <T extends { id: string }>(list: T[], id: string, answer: unknown, extra: Partial<T> = {}): T[] =>
    list.map(entry => (entry.id === id ? { ...entry, ...(isRecord(answer) ? answer : {}), ...extra } : entry))

  async function updateSpecification(id: string, patch: Partial<PlanSpecification>): Promise<PlanSpecification> {
    const project = projectOrThrow()
    changing()
    const answer = await serviceApi().api<PlanSpecification>(servicePath`/projects/${project}/specifications/${id}`, { method: 'PATCH', body: patch })
    changing()
    specifications.value = specifications.value.map(entry => (entry.id === id ? answer : entry))
    return answer
  }

  async function saveMilestone(id: string, patch: Partial<PlanMilestone>): Promise<void> {
    const project = projectOrThrow()
    const milestone = milestones.value.find(entry => entry.id === id)
    const specificationId = milestone?.specificationId
    if (!specificationId || !specifications.value.some(entry => entry.id === specificationId)) {
      throw new Error(translateMessage('plan.errors.milestoneWithoutTarget'))
    }
    changing()
    const answer = await serviceApi().api<unknown>(servicePath`/projects/${project}/specifications/${specificationId}/milestones/${id}`, { method: 'PATCH', body: patch })
    changing()
    milestones.value = merged(milestones.value, id, answer)
  }

  async function saveTask(id: string, patch: Partial<PlanTask>, extra: Partial<PlanTask> = {}): Promise<void> {
    changing()
    const answer = await serviceApi().api<unknown>(servicePath`/tasks/${id}`, { method: 'PATCH', body: patch })
    changing()
    tasks.value = merged(tasks.value, id, answer, extra)
  }

  async function save(kind: PlanRecordKind, id: string, patch: Record<string, unknown>): Promise<void> {
    if (kind === 'specification') await updateSpecification(id, patch as Partial<PlanSpecification>)
    else if (kind === 'milestone') await saveMilestone(id, patch as Partial<PlanMilestone>)
    else await saveTask(id, patch as Partial<PlanTask>)
  }

  function moveTask(taskId: string, milestoneId: string): Promise<void> {
    return saveTask(taskId, { milestoneId }, { milestoneId })
  }

  async function createSpecification(title: string): Promise<PlanSpecification> {
    const project = projectOrThrow()
    changing()
    const created = await serviceApi().api<PlanSpecification>(servicePath`/projects/${project}/specifications`, { method: 'POST', body: { kind: 'feature', title } })
    changing()
    specifications.value = [...specifications.value, created]
    return created
  }

  async function createMilestone(specificationId: string, title: string): Promise<PlanMilestone> {
    const project = projectOrThrow()
    const order = nextPhaseOrder(specificationId, milestones.value)
    changing()
    const created = await serviceApi().api<PlanMilestone>(servicePath`/projects/${project}/specifications/${specificationId}/milestones`, { method: 'POST', body: { title, order } })
    changing()
    const milestone = { ...created, specificationId }
    milestones.value = [...milestones.value, milestone]
    return milestone
  }

  async function createTask(title: string, milestoneId?: string | null): Promise<PlanTask> {
    const project = projectOrThrow()
    changing()
    const body: Record<string, unknown> = { projectId: project, title, status: 'todo' }
    if (milestoneId) body.milestoneId = milestoneId
    const created = await serviceApi().api<PlanTask>(servicePath`/tasks`, { method: 'POST', body })
    changing()
    tasks.value = [...tasks.value, created]
    return created
  }

  /** Walks the task to the wanted status one allowed change at a time; the first refusal stops it. */
  async function setTaskStatus(taskId: string, status: string): Promise<void> {
    const task = tasks.value.find(entry => entry.id === taskId)
    if (!task) return
    for (const hop of statusHops(task.status, status)) {
      changing()
      const answer = await serviceApi().api<unknown>(servicePath`/tasks/${taskId}/status`, { method: 'PATCH', body: { status: hop } })
      changing()
      tasks.value = merged(tasks.value, taskId, answer, isRecord(answer) && typeof answer.status === 'string' ? {} : { status: hop })
    }
  }

  watch(() => current(), (project, previous) => {
    if (previous !== undefined && project !== previous) {
      generation += 1
      specifications.value = []
      milestones.value = []
      tasks.value = []
      error.value = null
    }
    void refresh()
  }, { immediate: true })

  return {
    specifications, milestones, tasks, loading, error,
    refresh, save, moveTask, createSpecification, updateSpecification, createMilestone, createTask, setTaskStatus,
  }
}

export type ProjectPlanClient = ReturnType<typeof useProjectPlanClient>
