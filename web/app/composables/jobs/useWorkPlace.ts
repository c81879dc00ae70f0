import { computed, onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { useProjectsStore } from '../../stores/projects'
import { activeJobPath, findJob, jobPathTo, type JobNode } from '../../utils/jobs/job-helpers'
import { workFilter, workHeaderCounts, workMasterEntries, type WorkStateFilter } from '../../utils/jobs/work-master'
import { useProjectJobs } from './useProjectJobs'

// The state of the work place: the project's jobs, a ticking clock, the filters and the selected
// job, which lives in the address's `job` query.
export function useWorkPlace(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const route = useRoute()
  const router = useRouter()
  const jobs = useProjectJobs(projectId)
  const now = ref(Date.now())
  const clock = setInterval(() => { now.value = Date.now() }, 1000)
  onScopeDispose(() => clearInterval(clock))

  const stateFilter = ref<WorkStateFilter>('all')
  const nameFilter = ref('')
  const shows = computed(() => workFilter(nameFilter.value, stateFilter.value))
  const entries = computed(() => workMasterEntries(jobs.roots.value))
  const headerCounts = computed(() => workHeaderCounts(Object.values(jobs.jobs.value)))
  const queried = computed(() => (typeof route.query.job === 'string' ? route.query.job : null))

  const selected = computed<JobNode | undefined>(() => {
    const roots = jobs.roots.value
    const asked = queried.value ? findJob(roots, queried.value) : undefined
    if (asked) return asked
    const active = activeJobPath(roots)
    if (active.length) return active[active.length - 1]
    return [...roots].sort((a, b) => (Date.parse(b.startedAt ?? '') || 0) - (Date.parse(a.startedAt ?? '') || 0))[0]
  })
  const path = computed(() => (selected.value ? jobPathTo(jobs.roots.value, selected.value.id) : []))
  const openIds = computed(() => new Set(path.value.map(node => node.id)))

  // Thread titles come from the project's thread list, read once for each thread still untitled.
  const threadTitles = ref<Record<string, string>>({})
  let askedFor = new Set<string>()
  watch(() => toValue(projectId), () => {
    threadTitles.value = {}
    askedFor = new Set()
  })
  watch(entries, async (list) => {
    const project = toValue(projectId)
    const untitled = list.flatMap(entry => (entry.kind === 'group' ? [entry.group.sessionId] : []))
      .filter(id => !threadTitles.value[id] && !askedFor.has(id))
    if (!project || !untitled.length) return
    untitled.forEach(id => askedFor.add(id))
    try {
      const sessions = await useProjectsStore().getResearchSessions(project)
      if (project !== toValue(projectId)) return
      const titles = { ...threadTitles.value }
      for (const session of sessions) if (session.title) titles[session.id] = session.title
      threadTitles.value = titles
    } catch {
      // Without titles the groups say "Conversation".
    }
  }, { immediate: true })

  function select(id: string): void {
    void router.replace({ query: { ...route.query, job: id } })
  }

  function clearSelection(): void {
    const { job: _job, ...rest } = route.query
    void router.replace({ query: rest })
  }

  return {
    ...jobs, now, threadTitles, stateFilter, nameFilter, shows, entries, headerCounts, selected, path, openIds, queried, select, clearSelection,
    projectId: computed(() => toValue(projectId) ?? null),
  }
}
