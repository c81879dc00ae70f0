import { useNavigationStore } from '../../stores/navigation'
import type { Decision, DecisionEvidence } from '../../utils/decisions/decision-helpers'
import { workspacePaths } from '../../utils/workspace-paths'
import { useResearchDialogOpener } from '../useResearchDialogController'
import { useDecisionAskScope } from './useDecisionAskScope'

// Where a decision is answered in full: its thread, its step page, or the project's progress.

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null)

export function useDecisionNavigation() {
  const navigation = useNavigationStore()
  const scope = useDecisionAskScope()

  async function open(decision: Decision): Promise<void> {
    const projectId = text(decision.projectId)
    if (!projectId) return
    const threadId = text(decision.threadId)
    const taskId = text(decision.taskId)
    if (threadId) {
      if (navigation.currentProject !== projectId) await navigateTo(workspacePaths.placePath(projectId, 'progress'))
      useResearchDialogOpener(projectId).open(threadId)
      return
    }
    if (taskId) {
      await navigateTo(workspacePaths.stepPath(projectId, taskId, text(decision.runId) ?? undefined))
      return
    }
    await navigateTo(workspacePaths.placePath(projectId, 'progress'))
  }

  async function investigate(decision: Decision, evidence?: DecisionEvidence): Promise<void> {
    const projectId = text(decision.projectId)
    const taskId = text(decision.taskId)
    if (!projectId || !taskId) return open(decision)
    await navigateTo(workspacePaths.stepPath(projectId, taskId, text(decision.runId) ?? undefined, {
      tab: text(evidence?.tab) ?? undefined, check: text(evidence?.checkId) ?? undefined,
    }))
  }

  async function ask(decision: Decision): Promise<void> {
    scope.ask(decision)
    await open(decision)
  }

  return { open, investigate, ask }
}
