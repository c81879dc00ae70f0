import { translateMessage } from '../../../i18n/translate'
import { activeJobPath, jobCostText, jobPathTo, jobStatusLook, jobTitle, type JobNode } from './job-helpers'

// The one line a thread shows about its running work: which job, how it stands, what it costs.

export interface WorkLineData {
  job: JobNode
  text: string
  cost: string
}

export function workLine(roots: readonly JobNode[]): WorkLineData | undefined {
  const tops = roots.filter(node => node.kind === 'run' || node.kind === 'roadmap')
  if (!tops.length) return undefined
  const active = activeJobPath(tops)
  const job = active.length ? active[active.length - 1]! : tops[tops.length - 1]!
  const path = jobPathTo(tops, job.id)
  const parent = path[path.length - 2]
  const name = parent && parent.kind !== 'roadmap' ? `${jobTitle(parent)} › ${jobTitle(job, parent.children)}` : jobTitle(job, tops)
  let state: string
  if (job.treeState === 'waiting') state = translateMessage('jobs.line.waiting')
  else if (job.treeState === 'running') state = job.now || translateMessage('jobs.line.running')
  else state = jobStatusLook(job).label.toLowerCase()
  return { job, text: `${name} — ${state}`, cost: jobCostText(path[0] ?? job) }
}
