import { ref } from 'vue'
import { useProjectsStore, type GitRepositoryStatus } from '../stores/projects'
import type { RepositoryEstimate } from '../utils/repository-helpers'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'

// What the introduction of a connected folder knows: whether it has code, how many files, and
// what reading it once would cost. Each reading that fails counts as nothing known.

export function estimateOf(answer: unknown): RepositoryEstimate | null {
  const record = answer as Partial<RepositoryEstimate> | null
  if (typeof record?.tokens !== 'number') return null
  const model = record.model && typeof record.model.model === 'string' ? { model: record.model.model, local: record.model.local === true } : null
  return { tokens: record.tokens, costUsd: typeof record.costUsd === 'number' ? record.costUsd : null, model }
}

export function useRepositoryIntro(projectId: () => string) {
  const projects = useProjectsStore()
  const files = ref<number | null>(null)
  const estimate = ref<RepositoryEstimate | null>(null)

  async function stackCount(): Promise<number> {
    const answer = await serviceApi().api<{ stacks?: unknown }>(servicePath`/projects/${projectId()}/stack`).catch(() => null)
    return Array.isArray(answer?.stacks) ? answer.stacks.length : 0
  }

  /** Reads the folder's facts; answers whether it has code worth an introduction. */
  async function load(): Promise<boolean> {
    const [status, stacks] = await Promise.all([
      projects.getGitRepositoryStatus(projectId()).catch((): GitRepositoryStatus | null => null),
      stackCount(),
    ])
    if (!status?.files && stacks === 0) return false
    files.value = status?.files ?? null
    estimate.value = estimateOf(await serviceApi().api(servicePath`/projects/${projectId()}/repository-estimate`).catch(() => null))
    return true
  }

  return { files, estimate, load }
}
