import { ref, type Ref } from 'vue'
import { isUsable } from './useBackgroundProfileContexts'
import { useServiceAuth } from './useServiceAuth'
import { useAppLanguageStore } from '../stores/app-language'
import { useProjectsStore } from '../stores/projects'
import { readFallback } from '../utils/settings/model-roles'
import type { ConfigEntry } from '../utils/model-catalog'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import { countOf, knowledgeFact, type WelcomeFacts } from '../utils/welcome'

// The facts behind the guide's steps, read from the active service. A count that cannot be read
// stays unknown, so its step is not done.

async function counted(path: string, query?: Record<string, string | number>): Promise<number | undefined> {
  try {
    return countOf(await serviceApi().api(path, query ? { query } : undefined))
  } catch {
    return undefined
  }
}

async function fallbackModelSet(): Promise<boolean | undefined> {
  try {
    const entries = await serviceApi().api<unknown>('/config')
    return Array.isArray(entries) ? readFallback(entries as ConfigEntry[]).model !== '' : undefined
  } catch {
    return undefined
  }
}

const sum = (a: number | undefined, b: number | undefined) => (a === undefined && b === undefined ? undefined : (a ?? 0) + (b ?? 0))

export function useWelcomeFacts(): { facts: Ref<WelcomeFacts>, read: (projectId?: string) => Promise<void> } {
  const facts = ref<WelcomeFacts>({})
  const auth = useServiceAuth()
  const language = useAppLanguageStore()
  const projects = useProjectsStore()
  let generation = 0

  async function projectFacts(projectId: string): Promise<Partial<WelcomeFacts>> {
    const [insights, notes, specifications, runs, tasks] = await Promise.all([
      counted(servicePath`/projects/${projectId}/insights`),
      counted('/knowledge', { projectId, page: 1, pageSize: 1 }),
      counted(servicePath`/projects/${projectId}/specifications`),
      counted(servicePath`/projects/${projectId}/roadmap-executions`, { limit: 1 }),
      counted(servicePath`/task-executions/projects/${projectId}/latest-states`),
    ])
    const project = projects.projects.find(candidate => candidate.id === projectId)
    const hasFolder = project ? !!project.directory : undefined
    return { insightOrKnowledgeCount: knowledgeFact(insights, notes, hasFolder), specificationCount: specifications, runCount: sum(runs, tasks) }
  }

  /** Reads every fact again; an older reading that lands late is dropped. */
  async function read(projectId?: string): Promise<void> {
    const current = ++generation
    const [providerCount, fallback, projectCount, ofProject] = await Promise.all([
      counted('/agent-providers'),
      fallbackModelSet(),
      counted('/projects', { page: 1, pageSize: 1 }),
      projectId ? projectFacts(projectId) : Promise.resolve({}),
    ])
    if (current !== generation) return
    facts.value = {
      languageChosen: language.chosen !== null,
      serviceConnected: isUsable(auth.profileContexts.activeContext.value ?? null),
      providerCount,
      fallbackModelSet: fallback,
      projectCount,
      ...ofProject,
    }
  }

  return { facts, read }
}
