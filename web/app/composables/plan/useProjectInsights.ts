import { useProjectsStore } from '../../stores/projects'
import type { Insight } from '../../utils/progress-rules'

/** The suggestions of a project, as the service lists them. */
export async function readInsights(projectId: string): Promise<Insight[]> {
  const answer = await useProjectsStore().getInsights(projectId)
  const list = Array.isArray(answer) ? answer : []
  return list.filter((entry): entry is Insight => typeof (entry as Insight | null)?.id === 'string')
}
