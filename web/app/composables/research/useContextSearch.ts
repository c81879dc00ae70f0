import { toValue, type MaybeRefOrGetter } from 'vue'
import type { ContextChip } from '../../utils/research/composer-commands'
import { isRecord } from '../../utils/research/types'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'

// What "@" finds in a project: its specifications and their milestones (read once per project),
// then the first tasks the service finds for the query.

const listOf = (answer: unknown): Record<string, unknown>[] => {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.data) ? answer.data : []
  return list.filter(isRecord)
}

function chipOf(kind: ContextChip['kind'], entry: Record<string, unknown>): ContextChip | null {
  const id = typeof entry.id === 'string' ? entry.id : typeof entry.id === 'number' ? String(entry.id) : ''
  const title = typeof entry.title === 'string' ? entry.title : typeof entry.name === 'string' ? entry.name : ''
  return id && title ? { kind, id, title } : null
}

const chips = (kind: ContextChip['kind'], entries: Record<string, unknown>[]) =>
  entries.map(entry => chipOf(kind, entry)).filter((chip): chip is ContextChip => chip !== null)

export function useContextSearch(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const planItems = new Map<string, Promise<ContextChip[]>>()

  function readPlan(project: string): Promise<ContextChip[]> {
    const held = planItems.get(project)
    if (held) return held
    const api = serviceApi().api
    const reading = (async () => {
      const specifications = chips('specification', listOf(await api<unknown>(servicePath`/projects/${project}/specifications`)))
      const milestones = await Promise.all(specifications.map(spec => api<unknown>(servicePath`/projects/${project}/specifications/${spec.id}/milestones`)
        .then(answer => chips('milestone', listOf(answer)), () => [])))
      return [...specifications, ...milestones.flat()]
    })()
    reading.catch(() => planItems.delete(project))
    planItems.set(project, reading)
    return reading
  }

  async function readTasks(project: string, query: string): Promise<ContextChip[]> {
    try {
      const answer = await serviceApi().api<unknown>('/tasks', {
        query: { projectId: project, page: 1, pageSize: 20, ...(query ? { search: query } : {}) },
      })
      return chips('task', listOf(answer))
    } catch {
      return []
    }
  }

  async function search(query: string): Promise<ContextChip[]> {
    const project = toValue(projectId) || null
    if (!project) return []
    const needle = query.trim().toLowerCase()
    const [plan, tasks] = await Promise.all([readPlan(project).catch(() => []), readTasks(project, needle)])
    return [...plan.filter(item => item.title.toLowerCase().includes(needle)), ...tasks]
  }

  return { search }
}
