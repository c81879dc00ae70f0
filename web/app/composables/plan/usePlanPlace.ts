import { computed, ref, toValue, type MaybeRefOrGetter } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRoute, useRouter } from 'vue-router'
import { useProjectRoadmaps } from '../execution/useProjectRoadmaps'
import { useProjectPlanClient } from '../useProjectPlanClient'
import { useResearchDialogController } from '../useResearchDialogController'
import { useProjectsStore } from '../../stores/projects'
import type { LaunchRequest } from '../../utils/execution/launch-body'
import { isRecord } from '../../utils/execution/task-run'
import { chosenTarget, isRunActive, planTargets, requestedTargetId, targetPhases, type PlanRun, type PlanTask } from '../../utils/plan-helpers'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'

// The state and actions of the Plan place: the plan and runs of the route's project, the chosen
// target from the address, and what each control does, with its failure shown as a toast.

export interface RunSubject {
  kind: 'specification' | 'task'
  id: string
  title: string
}

export function usePlanPlace(projectId: MaybeRefOrGetter<string | null>) {
  const { t } = useI18n()
  const route = useRoute()
  const router = useRouter()
  const toast = useToast()
  const plan = useProjectPlanClient(projectId)
  const roadmaps = useProjectRoadmaps(projectId)
  const dialog = useResearchDialogController(projectId)
  const projects = useProjectsStore()

  const runs = computed(() => roadmaps.roadmaps as PlanRun[])
  const targets = computed(() => planTargets(plan.specifications.value, plan.milestones.value, plan.tasks.value, runs.value, t))
  const selected = computed(() => chosenTarget(targets.value, requestedTargetId(route.query, targets.value, { milestones: plan.milestones.value, tasks: plan.tasks.value })))
  const specification = computed(() => (selected.value?.kind === 'specification' ? plan.specifications.value.find(entry => entry.id === selected.value!.id) ?? null : null))
  const phases = computed(() => (selected.value ? targetPhases(selected.value.id, plan.specifications.value, plan.milestones.value, plan.tasks.value, runs.value, t) : []))
  const busy = ref(false)
  const creating = ref(false)
  const createError = ref<string | null>(null)
  const doneWhenSaving = ref(false)
  const doneWhenError = ref<string | null>(null)
  const runSubject = ref<RunSubject | null>(null)
  const runOpen = ref(false)
  const starting = ref(false)
  const startError = ref<string | null>(null)

  function select(id: string): void {
    const { item: _item, ...rest } = route.query
    void router.replace({ query: { ...rest, target: id } })
  }

  async function act(failureTitle: string | null, work: () => Promise<unknown>): Promise<void> {
    busy.value = true
    try {
      await work()
    } catch (failure) {
      if (failureTitle) toast.add({ title: failureTitle, description: apiErrorText(failure, ''), color: 'error' })
    } finally {
      busy.value = false
    }
  }

  async function createTarget(title: string): Promise<void> {
    creating.value = true
    createError.value = null
    try {
      const created = await plan.createSpecification(title)
      select(created.id)
    } catch (failure) {
      createError.value = apiErrorText(failure, t('plan.errors.targetNotAdded'))
    } finally {
      creating.value = false
    }
  }

  const saveSpecificationField = (field: 'title' | 'description') => (text: string) => plan.save('specification', specification.value!.id, { [field]: text })

  async function saveDoneWhen(items: string[]): Promise<void> {
    const current = specification.value
    if (!current) return
    doneWhenSaving.value = true
    doneWhenError.value = null
    busy.value = true
    try {
      await plan.updateSpecification(current.id, { content: { ...(current.content ?? {}), objectives: items } })
    } catch (failure) {
      doneWhenError.value = apiErrorText(failure, t('plan.errors.doneWhen'))
    } finally {
      doneWhenSaving.value = false
      busy.value = false
    }
  }

  const setArchived = (archived: boolean) => act(t(archived ? 'plan.errors.notArchived' : 'plan.errors.notRestored'),
    () => plan.updateSpecification(specification.value!.id, { status: archived ? 'archived' : 'draft' }))

  const controlRun = (run: PlanRun, action: 'pause' | 'resume') => act(t(action === 'pause' ? 'plan.errors.notPaused' : 'plan.errors.notResumed'),
    () => roadmaps.control(run.id, action))

  const isPaused = (run: PlanRun | null | undefined) => run?.state === 'waiting' && run.waitingReason === 'paused'
  const activeRun = computed(() => (selected.value?.roadmap && isRunActive(selected.value.roadmap) ? selected.value.roadmap : null))

  function openThread(sessionId: string): void {
    dialog.openResearch({ project: projects.projects.find(entry => entry.id === toValue(projectId)) ?? null, sessionId, mode: 'consultant' })
  }

  function discuss(): void {
    const current = specification.value
    if (!current) return
    dialog.openResearch({
      project: projects.projects.find(entry => entry.id === toValue(projectId)) ?? null, mode: 'consultant',
      target: { kind: 'specification', id: current.id }, currentSpecification: current, onUpdated: () => void plan.refresh(),
    })
  }

  function askAgent(): void {
    dialog.openResearch({ project: projects.projects.find(entry => entry.id === toValue(projectId)) ?? null, mode: 'consultant', initialActionMode: 'planning' })
  }

  function openRun(subject: RunSubject): void {
    runSubject.value = subject
    startError.value = null
    runOpen.value = true
  }

  async function startRun(request: LaunchRequest): Promise<void> {
    const subject = runSubject.value
    const project = toValue(projectId)
    if (!subject || !project || starting.value) return
    starting.value = true
    startError.value = null
    try {
      const answer = await serviceApi().api<unknown>(servicePath`/projects/${project}/roadmap-executions`, {
        method: 'POST', body: { targetType: subject.kind, targetId: subject.id, ...request },
      })
      runOpen.value = false
      void roadmaps.refresh()
      if (isRecord(answer) && typeof answer.originSessionId === 'string' && answer.originSessionId) openThread(answer.originSessionId)
    } catch (failure) {
      startError.value = apiErrorText(failure, t('plan.errors.runNotStarted'))
    } finally {
      starting.value = false
    }
  }

  const addStep = (title: string, milestoneId: string | null) => act(t('plan.errors.stepNotAdded'), () => plan.createTask(title, milestoneId))
  const addPhase = (title: string) => act(t('plan.errors.phaseNotAdded'), () => plan.createMilestone(specification.value!.id, title))
  const renamePhase = (milestoneId: string, title: string) => plan.save('milestone', milestoneId, { title })
  const setStatus = (step: PlanTask, status: string) => act(t(status === 'done' ? 'plan.errors.notMarkedDone' : 'plan.errors.notOpenedAgain'), () => plan.setTaskStatus(step.id, status))
  const move = (step: PlanTask, milestoneId: string) => act(t('plan.errors.notMoved'), () => plan.moveTask(step.id, milestoneId))

  return {
    plan, roadmaps, targets, selected, specification, phases, busy, creating, createError, doneWhenSaving, doneWhenError,
    runSubject, runOpen, starting, startError, activeRun, isPaused,
    select, createTarget, saveSpecificationField, saveDoneWhen, setArchived, controlRun, openThread, discuss, askAgent, openRun, startRun,
    addStep, addPhase, renamePhase, setStatus, move,
  }
}
