import { useCurrentProjectId } from '../../composables/useCurrentProjectId'
import { useProjectPlanningStore } from '../../stores/project-planning'
import { useProjectsStore } from '../../stores/projects'
import { useTasksStore } from '../../stores/tasks'
import { serviceApi } from '../service-api'

// The vocabulary hint handed to speech recognition: what the user is likely to say in the current
// project (its name, note titles, technologies and open work), so that names come out as written.

export const defaultVocabularyTerms: readonly string[] = [
  'GitHub', 'commit', 'merge', 'branch', 'main', 'pull request', 'PR', 'deploy', 'release', 'build', 'test', 'API', 'UI',
  'backend', 'frontend', 'Docker', 'Node.js', 'JavaScript', 'TypeScript', 'Vue', 'Nuxt', 'GTK', 'C++', 'JSON', 'prompt',
  'agent', 'task', 'milestone', 'roadmap', 'run', 'Quorbital',
]

export const vocabularyBudget = 600
export const noteTitleCacheMs = 60_000

export interface VocabularyProject {
  id: string
  name: string
  technologies?: string[]
  domains?: string[]
}

export interface VocabularySources {
  currentProjectId(): string | null
  /** The loaded project of that id, when any. */
  project(id: string): VocabularyProject | null | undefined
  now(): number
}

interface CachedTitles {
  titles: Promise<string[]>
  startedAt: number
}

const noteTitleCache = new Map<string, CachedTitles>()

/** Forgets every project's cached note titles. */
export function forgetVocabularyNoteTitles(): void {
  noteTitleCache.clear()
}

function fetchNoteTitles(projectId: string): Promise<string[]> {
  let api
  try {
    api = serviceApi().api
  } catch {
    return Promise.resolve([])
  }
  return api<{ titles?: Array<{ title?: unknown }> }>('/knowledge/titles', { query: { projectId } })
    .then(answer => (answer?.titles ?? []).map(entry => (typeof entry?.title === 'string' ? entry.title : '')))
}

// One request per project per minute, shared by concurrent callers; a failure is not kept.
function noteTitles(projectId: string, now: number): Promise<string[]> {
  const cached = noteTitleCache.get(projectId)
  if (cached && now - cached.startedAt < noteTitleCacheMs) return cached.titles
  const entry: CachedTitles = { startedAt: now, titles: fetchNoteTitles(projectId) }
  entry.titles = entry.titles.catch(() => {
    if (noteTitleCache.get(projectId) === entry) noteTitleCache.delete(projectId)
    return []
  })
  noteTitleCache.set(projectId, entry)
  return entry.titles
}

const collapse = (text: string) => text.replace(/\s+/gu, ' ').trim()

/** A note title up to its first spaced dash, ": " or " (". */
export function shortNoteTitle(title: string): string {
  const cuts = [' — ', ' – ', ' - ', ': ', ' (']
    .map(separator => title.indexOf(separator)).filter(at => at >= 0)
  const short = collapse(cuts.length > 0 ? title.slice(0, Math.min(...cuts)) : title)
  return short || collapse(title)
}

/** Fills the groups in order within the budget; a repeated or too long item is skipped, not the rest. */
export function fillVocabularyGroups(groups: ReadonlyArray<readonly string[]>, budget = vocabularyBudget): string[][] {
  const taken = new Set<string>()
  let total = 0
  return groups.map(group => group.flatMap((raw) => {
    const item = collapse(raw)
    const key = item.toLowerCase()
    if (!item || taken.has(key) || total + item.length + 2 > budget) return []
    taken.add(key)
    total += item.length + 2
    return [item]
  }))
}

function openWork(projectId: string): string[] {
  const milestones = useProjectPlanningStore().milestones
    .filter(milestone => milestone.projectId === projectId && milestone.status !== 'completed' && milestone.status !== 'cancelled')
  const tasks = useTasksStore().tasks.filter(task => task.projectId === projectId && task.status !== 'done')
  return [...milestones.map(milestone => milestone.title), ...tasks.map(task => task.title)]
}

function projectTerms(project: VocabularyProject | null | undefined): readonly string[] {
  const terms = [...(project?.technologies ?? []), ...(project?.domains ?? [])].map(term => term.trim()).filter(Boolean)
  return terms.length > 0 ? terms : defaultVocabularyTerms
}

const defaultSources: VocabularySources = {
  currentProjectId: () => useCurrentProjectId().value,
  project: id => useProjectsStore().projects.find(project => project.id === id),
  now: () => Date.now(),
}

/** A function answering the current vocabulary text, read afresh at every call. */
export function speechVocabulary(sources: Partial<VocabularySources> = {}): () => Promise<string> {
  const source = { ...defaultSources, ...sources }
  return async () => {
    const projectId = source.currentProjectId()
    const project = projectId ? source.project(projectId) : null
    const notes = projectId ? (await noteTitles(projectId, source.now())).map(shortNoteTitle) : []
    const [name, shortened, terms, titles] = fillVocabularyGroups([
      project?.name ? [project.name] : [],
      notes,
      projectTerms(project),
      projectId ? openWork(projectId) : [],
    ])
    return [titles!.join('. '), terms!.join(', '), shortened!.join(', '), name!.join('')]
      .filter(Boolean).join('. ')
  }
}
