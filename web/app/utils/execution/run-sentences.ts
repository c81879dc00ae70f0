import { reportFailure, runLoadFailure } from '../../composables/execution/useTaskExecutionRunClient'
import { roadmapFailures } from '../../composables/execution/useRoadmapExecutionClient'
import { roadmapEditFailure } from '../../composables/execution/useRoadmapEditor'
import { threadRunStartFailure } from '../../composables/execution/useThreadRuns'
import { foreignRunFailure } from '../../composables/execution/useTaskExecutionRunView'
import { roadmapsLoadFailure } from '../../stores/project-roadmaps'

// The run clients speak English; the panels show their fixed sentences in the interface language.

const keys = new Map<string, string>([
  [runLoadFailure, 'loadFailure'],
  [reportFailure, 'reportFailure'],
  [foreignRunFailure, 'foreignRun'],
  [roadmapFailures.restore, 'roadmapRestore'],
  [roadmapFailures.refresh, 'roadmapRefresh'],
  [roadmapFailures.start, 'roadmapStart'],
  [roadmapFailures.control, 'roadmapControl'],
  [roadmapsLoadFailure, 'roadmapsLoad'],
  [threadRunStartFailure, 'runStart'],
  [roadmapEditFailure, 'roadmapEdit'],
])

export function runSentence(sentence: string, t: (key: string) => string): string {
  const key = keys.get(sentence)
  return key ? t(`execution.sentences.${key}`) : sentence
}
