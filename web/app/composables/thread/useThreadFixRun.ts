import { ref, shallowRef, toValue, type MaybeRefOrGetter } from 'vue'
import { isRecord, type TaskExecutionRun } from '../../utils/execution/task-run'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'

// The run a thread made itself in Act or Auto mode; a failed lookup means no run.
export function useThreadFixRun(sessionId: MaybeRefOrGetter<string | null | undefined>) {
  const run = shallowRef<TaskExecutionRun | null>(null)
  const looking = ref(false)
  let generation = 0

  async function lookUp(): Promise<void> {
    const session = toValue(sessionId)
    const started = ++generation
    if (!session) {
      run.value = null
      return
    }
    looking.value = true
    try {
      const answer = await serviceApi().api<unknown>(servicePath`/task-executions/research-sessions/${session}`)
      const found = isRecord(answer) && isRecord(answer.run) && typeof answer.run.id === 'string' ? answer.run as TaskExecutionRun : null
      if (started === generation) run.value = found
    } catch {
      if (started === generation) run.value = null
    } finally {
      if (started === generation) looking.value = false
    }
  }

  return { run, looking, lookUp }
}
