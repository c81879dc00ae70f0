import { reportFailure, runLoadFailure } from '../../composables/execution/useTaskExecutionRunClient'
import { foreignRunFailure } from '../../composables/execution/useTaskExecutionRunView'

// The run clients speak English; the panels show their fixed sentences in the interface language.

const keys = new Map<string, string>([
  [runLoadFailure, 'loadFailure'],
  [reportFailure, 'reportFailure'],
  [foreignRunFailure, 'foreignRun'],
])

export function runSentence(sentence: string, t: (key: string) => string): string {
  const key = keys.get(sentence)
  return key ? t(`execution.sentences.${key}`) : sentence
}
