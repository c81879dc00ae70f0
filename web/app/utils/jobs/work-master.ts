import { jobTitle, type Job, type JobNode } from './job-helpers'

// The left list of the work place: roots newest first, replies and wake-ups gathered per thread,
// and repeated tries of one piece of work shown as one row.

export interface WorkSessionGroupData {
  sessionId: string
  jobs: JobNode[]
  state: string
  newest: JobNode
  costUsd: number
}

export type WorkMasterEntry = { kind: 'job', node: JobNode } | { kind: 'group', group: WorkSessionGroupData }

export interface WorkTryEntry {
  head: JobNode
  tries: JobNode[]
}

export type WorkStateFilter = 'all' | 'running' | 'needs' | 'problems'

const tryKinds = new Set(['plan', 'plan_review', 'do', 'check', 'validate', 'assess', 'remediate', 'review', 'report'])
const startOf = (job: Job) => Date.parse(job.startedAt ?? '') || 0

function groupState(jobs: JobNode[], newest: JobNode): string {
  if (jobs.some(job => job.treeState === 'waiting')) return 'waiting'
  if (jobs.some(job => job.treeState === 'running')) return 'running'
  return newest.treeState
}

export function workMasterEntries(roots: readonly JobNode[]): WorkMasterEntry[] {
  const entries: WorkMasterEntry[] = []
  const groups = new Map<string, JobNode[]>()
  const newestFirst = [...roots].sort((a, b) => startOf(b) - startOf(a))
  for (const node of newestFirst) {
    if ((node.kind === 'turn' || node.kind === 'orchestrate') && node.sessionId) {
      const known = groups.get(node.sessionId)
      if (known) known.push(node)
      else {
        const jobs = [node]
        groups.set(node.sessionId, jobs)
        entries.push({ kind: 'group', group: { sessionId: node.sessionId, jobs, state: '', newest: node, costUsd: 0 } })
      }
    } else entries.push({ kind: 'job', node })
  }
  for (const entry of entries) {
    if (entry.kind !== 'group') continue
    const group = entry.group
    group.jobs.reverse()
    group.state = groupState(group.jobs, group.newest)
    group.costUsd = group.jobs.reduce((sum, job) => sum + job.totalCost.costUsd, 0)
  }
  return entries
}

/** A job's children with the tries of one piece of work together, the newest try at the head. */
export function workTries(children: readonly JobNode[]): WorkTryEntry[] {
  const entries: WorkTryEntry[] = []
  const byKey = new Map<string, WorkTryEntry>()
  for (const child of children) {
    if (!tryKinds.has(child.kind)) {
      entries.push({ head: child, tries: [child] })
      continue
    }
    const key = JSON.stringify([child.kind, jobTitle(child), child.intent?.id ?? null])
    const known = byKey.get(key)
    if (known) {
      known.tries.push(child)
      if (startOf(child) >= startOf(known.head)) known.head = child
    } else {
      const entry = { head: child, tries: [child] }
      byKey.set(key, entry)
      entries.push(entry)
    }
  }
  return entries
}

/** Whether a job passes the name and state filters. */
export function workFilter(name: string, state: WorkStateFilter) {
  const needle = name.trim().toLowerCase()
  return (job: Job): boolean => {
    if (needle && !jobTitle(job).toLowerCase().includes(needle)) return false
    if (state === 'running') return job.state === 'running'
    if (state === 'needs') return job.state === 'waiting'
    if (state === 'problems') return job.outcome === 'failed' || job.outcome === 'impossible' || job.state === 'incomplete'
    return true
  }
}

/** Whether a job or one of its descendants passes. */
export function showsWithin(node: JobNode, shows: (job: Job) => boolean): boolean {
  return shows(node) || node.children.some(child => showsWithin(child, shows))
}

/** The header counts, in fixed English. */
export function workHeaderCounts(jobs: readonly Job[]): string {
  const running = jobs.filter(job => job.state === 'running' && job.kind !== 'roadmap').length
  const waiting = jobs.filter(job => job.state === 'waiting').length
  return `${running} running${waiting ? ` · ${waiting} need you` : ''}`
}
