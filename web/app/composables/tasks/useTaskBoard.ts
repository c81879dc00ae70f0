import { computed, onMounted, ref, watch } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { translateMessage as t } from '../../../i18n/translate'
import { useProjectPlanningStore } from '../../stores/project-planning'
import { useTasksStore, type Task } from '../../stores/tasks'
import type { TaskStatus } from '../../utils/tasks/board'
import { boardQuery, firstOf, type BoardFilters } from '../../utils/tasks/board-query'
import { workspacePaths } from '../../utils/workspace-paths'
import { useConfirmDialogOpener } from '../useConfirmDialogOpener'

// The task board of one project: its filters in the address, the tasks of every page, and what
// the cards and columns ask for.
export function useTaskBoard(projectId: () => string) {
  const route = useRoute()
  const router = useRouter()
  const tasks = useTasksStore()
  const planning = useProjectPlanningStore()
  const confirm = useConfirmDialogOpener()

  const filters = ref<BoardFilters>({
    search: firstOf(route.query.search),
    status: firstOf(route.query.status),
    milestone: firstOf(route.query.milestone),
  })
  const loadFailed = ref(false)
  const createOpen = ref(false)
  const createStatus = ref<TaskStatus>('todo')

  async function load(): Promise<void> {
    loadFailed.value = false
    try {
      await tasks.fetchTasks(boardQuery(projectId(), filters.value), { allPages: true })
    } catch {
      loadFailed.value = true
    }
  }

  watch(filters, next => {
    const query: Record<string, string> = {}
    for (const key of ['search', 'status', 'milestone'] as const) if (next[key]) query[key] = next[key]
    void router.replace({ query })
    if (!planning.loading) void load()
  }, { deep: true })

  async function open(): Promise<void> {
    await planning.fetch(projectId())
    await load()
  }

  onMounted(open)
  // The page stays mounted when the address moves to another project's board.
  watch(projectId, (next, previous) => {
    if (next && next !== previous) void open()
  })

  function openCreate(status: TaskStatus = createStatus.value): void {
    createStatus.value = status
    createOpen.value = true
  }

  async function move(task: Task, status: TaskStatus): Promise<void> {
    try {
      await tasks.moveTask(task.id, status)
    } catch (error) {
      console.error('Unable to move task', error)
    }
  }

  async function remove(task: Task): Promise<void> {
    const confirmed = await confirm({
      title: t('tasks.remove.title'),
      description: t('tasks.remove.text', { title: task.title }),
      confirmText: t('tasks.remove.confirm'),
      confirmColor: 'error',
    })
    if (!confirmed) return
    try {
      await tasks.deleteTask(task.id)
    } catch (error) {
      console.error('Unable to delete task', error)
    }
  }

  function edit(task: Task): void {
    void router.push(workspacePaths.stepPath(task.projectId || projectId(), task.id))
  }

  // The store keeps the last list it read; the board shows none of another project's tasks while
  // this project's first page is on its way.
  const shown = computed(() => tasks.tasks.filter(task => !task.projectId || task.projectId === projectId()))

  return {
    tasks: shown,
    loading: computed(() => tasks.loading && shown.value.length === 0),
    loadFailed,
    milestones: computed(() => planning.milestones),
    executionProgress: computed(() => planning.executionProgress),
    usageSummaries: computed(() => planning.usageSummaries),
    filters,
    createOpen,
    createStatus,
    load,
    openCreate,
    move,
    remove,
    edit,
  }
}
