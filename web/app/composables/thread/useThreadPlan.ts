import { ref, shallowRef, toValue, type MaybeRefOrGetter } from 'vue'
import { isRecord } from '../../utils/execution/task-run'
import type { PlanMilestone, PlanSpecification } from '../../utils/execution/thread-canvas'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'

// A project's specifications and all their milestones, the milestone lists read side by side.
// A failed read keeps what was read before and says why.

function recordsOf<T extends { id: string }>(answer: unknown): T[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.data) ? answer.data : []
  return list.filter((item): item is T => isRecord(item) && typeof item.id === 'string' && item.id !== '')
}

export function useThreadPlan(projectId: MaybeRefOrGetter<string | null | undefined>, failure: () => string) {
  const specifications = shallowRef<PlanSpecification[]>([])
  const milestones = shallowRef<PlanMilestone[]>([])
  const loading = ref(false)
  const loaded = ref(false)
  const error = ref<string | null>(null)
  let generation = 0
  let loadedFor: string | null = null

  async function load(): Promise<void> {
    const project = toValue(projectId)
    if (!project) return
    const started = ++generation
    if (loadedFor !== project) {
      specifications.value = []
      milestones.value = []
      loaded.value = false
    }
    loading.value = true
    error.value = null
    try {
      const specs = recordsOf<PlanSpecification>(await serviceApi().api(servicePath`/projects/${project}/specifications`))
      const lists = await Promise.all(specs.map(spec => serviceApi().api(servicePath`/projects/${project}/specifications/${spec.id}/milestones`)))
      if (started !== generation) return
      specifications.value = specs
      milestones.value = lists.flatMap(list => recordsOf<PlanMilestone>(list))
      loaded.value = true
      loadedFor = project
    } catch (failed) {
      if (started === generation) error.value = apiErrorText(failed, failure())
    } finally {
      if (started === generation) loading.value = false
    }
  }

  return { specifications, milestones, loading, loaded, error, load }
}
