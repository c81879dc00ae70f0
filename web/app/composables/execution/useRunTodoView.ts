import { computed, toValue, type MaybeRefOrGetter } from 'vue'
import { useI18n } from 'vue-i18n'
import { interfaceTranslate } from '../../utils/execution/activity-lines'
import { displayStatus, statusColor, validationState } from '../../utils/execution/run-panel'
import { runTodoView } from '../../utils/execution/run-todo-view'
import type { TaskExecutionRun, TaskRunEvent } from '../../utils/execution/task-run'

// The TODO views of a run, recomputed when the run or its events change, in the interface language.

export function useRunTodoView(run: MaybeRefOrGetter<TaskExecutionRun | null | undefined>, events: MaybeRefOrGetter<readonly TaskRunEvent[]>) {
  const { t, locale } = useI18n()
  const translate = interfaceTranslate(t)
  const view = computed(() => runTodoView(toValue(run), toValue(events), translate, locale.value))
  return {
    view,
    statusColor: computed(() => statusColor(toValue(run)?.status)),
    shortText: computed(() => displayStatus(toValue(run))),
    validationText: computed(() => validationState(toValue(run))),
  }
}
