// The answer of one service to the palette's search, checked member by member.

export interface ProjectHit { id: string, name: string }
export interface ThreadHit { id: string, title: string, projectId: string | null, projectName: string | null }
export interface TaskHit extends ThreadHit { status: string }
export interface KnowledgeHit extends ThreadHit { kind: string, fields: Record<string, unknown>, status: string }

export interface SearchAnswer {
  projects: ProjectHit[]
  threads: ThreadHit[]
  tasks: TaskHit[]
  knowledge: KnowledgeHit[]
}

/** One service's hits, tagged with the service. */
export interface ServiceSearchResult extends SearchAnswer {
  profileId: string
  serviceName: string
}

type Entry = Record<string, unknown>

const text = (value: unknown): string => (typeof value === 'string' ? value : '')
const optionalText = (value: unknown): string | null => (typeof value === 'string' && value ? value : null)

function entries(value: unknown): Entry[] {
  return (value as unknown[]).filter((entry): entry is Entry => typeof entry === 'object' && entry !== null && typeof (entry as Entry).id === 'string' && !!(entry as Entry).id)
}

function threadOf(entry: Entry): ThreadHit {
  return { id: entry.id as string, title: text(entry.title), projectId: optionalText(entry.projectId), projectName: optionalText(entry.projectName) }
}

/** The hits of a valid answer (the four lists present), or null. */
export function parseSearchAnswer(answer: unknown): SearchAnswer | null {
  if (typeof answer !== 'object' || answer === null) return null
  const { projects, threads, tasks, knowledge } = answer as Entry
  if (![projects, threads, tasks, knowledge].every(Array.isArray)) return null
  return {
    projects: entries(projects).map(entry => ({ id: entry.id as string, name: text(entry.name) })),
    threads: entries(threads).map(threadOf),
    tasks: entries(tasks).map(entry => ({ ...threadOf(entry), status: text(entry.status) })),
    knowledge: entries(knowledge).map(entry => ({
      ...threadOf(entry),
      kind: text(entry.kind),
      fields: typeof entry.fields === 'object' && entry.fields !== null && !Array.isArray(entry.fields) ? entry.fields as Record<string, unknown> : {},
      status: text(entry.status),
    })),
  }
}
