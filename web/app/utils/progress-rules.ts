import type { Translator } from './activity/execution-state'
import type { RoadmapExecution } from './execution/roadmap-run'
import { isActiveRun, workspacePaths } from './workspace-paths'

// How the Progress place groups and words a project's roadmap runs, its archives and what the
// agent did on its own, and what the "since your last visit" panel remembers.

export type ProgressRun = RoadmapExecution & {
  pace?: string
  currentTaskId?: string | null
  specificationId?: string | null
  completedAt?: string | null
  updatedAt?: string
}

export interface ProgressGroups {
  needsYou: ProgressRun[]
  running: ProgressRun[]
  queued: ProgressRun[]
  ended: ProgressRun[]
}

export const isPausedRun = (run: ProgressRun) => run.state === 'waiting' && run.waitingReason === 'paused'
const endedAt = (run: ProgressRun) => String(run.completedAt ?? run.updatedAt ?? '')

export function progressGroups(runs: readonly ProgressRun[]): ProgressGroups {
  const active = runs.filter(isActiveRun)
  return {
    needsYou: active.filter(run => run.state === 'waiting' && !isPausedRun(run)),
    running: active.filter(run => run.state === 'running' || isPausedRun(run)),
    queued: active.filter(run => run.state === 'queued'),
    ended: runs.filter(run => !isActiveRun(run)).sort((a, b) => (endedAt(a) < endedAt(b) ? 1 : endedAt(a) > endedAt(b) ? -1 : 0)),
  }
}

/** The line beside the heading: what needs the user, runs and waits, or that nothing runs. */
export function progressSummary(groups: ProgressGroups, t: Translator): string {
  const parts = [
    groups.needsYou.length > 0 ? t('progress.summary.needsYou', { count: groups.needsYou.length }) : '',
    groups.running.length > 0 ? t('progress.summary.running', { count: groups.running.length }) : '',
    groups.queued.length > 0 ? t('progress.summary.queued', { count: groups.queued.length }) : '',
  ].filter(Boolean)
  return parts.length > 0 ? parts.join(' · ') : t('progress.summary.nothing')
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

export function runPosition(run: ProgressRun): { n: number, total: number } {
  const total = count(run.taskCount)
  return { n: Math.min(count(run.currentPosition) + 1, Math.max(total, 1)), total }
}

/** How far a running run is, from 0 to 1. */
export function runShare(run: ProgressRun): number {
  const total = count(run.taskCount)
  return total > 0 ? Math.min(1, count(run.currentPosition) / total) : 0
}

function withTitle(line: string, title: unknown, joiner: string): string {
  return typeof title === 'string' && title ? `${line}${joiner}${title}` : line
}

/** The line of an active run's row. */
export function activeRunLine(run: ProgressRun, t: Translator): string {
  const position = runPosition(run)
  const at = t('progress.position.lower', position)
  if (isPausedRun(run)) return t('progress.line.paused', { at })
  if (run.state === 'waiting') return withTitle(t('progress.line.waiting', { at }), run.currentTaskTitle, ': ')
  if (run.state === 'queued') return position.total > 0 ? t('progress.line.queued', { count: position.total }) : t('progress.line.noSteps')
  return withTitle(t('progress.position.upper', position), run.currentTaskTitle, ' · ')
}

export type EndedLook = 'done' | 'stopped' | 'other'

export function endedLook(run: ProgressRun): EndedLook {
  if (run.state === 'cancelled' || run.status === 'cancelled') return 'stopped'
  if (run.state === 'incomplete' || count(run.incompleteCount) > 0) return 'other'
  return 'done'
}

/** The line of an ended run's row. */
export function endedRunLine(run: ProgressRun, t: Translator): string {
  const at = t('progress.position.lower', runPosition(run))
  if (run.state === 'cancelled' || run.status === 'cancelled') return t('progress.line.stopped', { at })
  if (run.state === 'incomplete') return t('progress.line.incomplete', { at })
  if (count(run.incompleteCount) > 0) return t('progress.line.someIncomplete', { n: count(run.incompleteCount), total: count(run.taskCount) })
  return t('progress.line.done', { count: count(run.taskCount) })
}

/** Where "in Plan" leads for a run: its own phase or step, its specification, or the place. */
export function runPlanPath(projectId: string, run: ProgressRun): string {
  const place = workspacePaths.placePath(projectId, 'plan')
  if ((run.targetType === 'task' || run.targetType === 'milestone') && run.targetId) return `${place}?item=${encodeURIComponent(`${run.targetType}:${run.targetId}`)}`
  const specification = run.specificationId ?? (run.targetType === 'specification' ? run.targetId : null)
  return specification ? `${place}?target=${encodeURIComponent(specification)}` : place
}

export interface ArchiveCounts {
  roadmaps: number
  taskRuns: number
}

/** "Archived 2 roadmaps and 1 task run." and its restored twin; fixed English. */
export function archiveSentence(verb: 'Archived' | 'Restored', counts: ArchiveCounts): string {
  const roadmaps = `${counts.roadmaps} ${counts.roadmaps === 1 ? 'roadmap' : 'roadmaps'}`
  const taskRuns = `${counts.taskRuns} ${counts.taskRuns === 1 ? 'task run' : 'task runs'}`
  return `${verb} ${roadmaps} and ${taskRuns}.`
}

const mebibyte = 1024 * 1024

export function archiveSize(bytes: number): string {
  if (bytes >= mebibyte) return `${(bytes / mebibyte).toFixed(1)} MB`
  return `${Math.max(1, Math.round(bytes / 1024))} KB`
}

/** Hours and minutes today, else the short month and day. */
export function shortTime(iso: string | null | undefined, locale: string, now = new Date()): string {
  if (!iso) return ''
  const time = new Date(iso)
  if (Number.isNaN(time.getTime())) return ''
  const today = time.toDateString() === now.toDateString()
  return today
    ? time.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' })
    : time.toLocaleDateString(locale, { month: 'short', day: 'numeric' })
}

export interface Insight {
  id: string
  title?: string
  status?: string
  generatedAt?: string
  [field: string]: unknown
}

export interface AgentActivityEntry {
  kind: string
  id: string
  title?: string
  detail?: string
  targetName?: string
  createdAt?: string
  threadId?: string | null
  taskId?: string | null
  runId?: string | null
}

export interface AgentActivityItem {
  id: string
  icon: string
  title: string
  detail: string
  where: string
  at: string
  threadId: string | null
  to: string | null
}

const insightDetailKeys: Record<string, string> = {
  pending: 'progress.activity.insightPending',
  snoozed: 'progress.activity.insightSnoozed',
  resolved: 'progress.activity.insightDone',
  cancelled: 'progress.activity.insightSetAside',
}

const activityIcons: Record<string, string> = {
  review: 'i-lucide-clipboard-check',
  wake: 'i-lucide-bell',
  decision: 'i-lucide-git-branch',
}

/** What the agent did on its own, newest first: its suggestions and its activity entries. */
export function agentActivityItems(projectId: string, insights: readonly Insight[], entries: readonly AgentActivityEntry[], t: Translator): AgentActivityItem[] {
  const fromInsights = insights.map(insight => ({
    id: `insight:${insight.id}`,
    icon: 'i-lucide-sparkles',
    title: insight.title ?? '',
    detail: t(insightDetailKeys[insight.status ?? ''] ?? 'progress.activity.insight'),
    where: '',
    at: insight.generatedAt ?? '',
    threadId: null,
    to: workspacePaths.placePath(projectId, 'ideas'),
  }))
  const fromEntries = entries.map(entry => ({
    id: `${entry.kind}:${entry.id}`,
    icon: activityIcons[entry.kind] ?? 'i-lucide-circle-dot',
    title: entry.title ?? '',
    detail: entry.detail ?? '',
    where: entry.targetName ?? '',
    at: entry.createdAt ?? '',
    threadId: entry.threadId || null,
    to: entry.threadId ? null : entry.taskId ? workspacePaths.stepPath(projectId, entry.taskId, entry.runId ?? undefined) : null,
  }))
  return [...fromInsights, ...fromEntries].sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0))
}

/** The browser storage key of the last visit of one user of one service to one project. */
export function lastVisitKey(serviceBaseUrl: string, userId: string, projectId: string): string {
  const service = serviceBaseUrl.trim().replace(/\/+$/, '')
  return `quorbital:last-visit:v1:${encodeURIComponent(`${service}:${userId}`)}:${encodeURIComponent(projectId)}`
}

/** The stored time when it reads as a date. */
export function parseLastVisit(value: string | null): string | null {
  return value && !Number.isNaN(Date.parse(value)) ? value : null
}

export interface SinceLink {
  label: string
  to: string
}

export interface SinceSection {
  key: 'needs-you' | 'running' | 'notes' | 'suggestions'
  links: SinceLink[]
}

export interface SinceInputs {
  projectId: string
  since: string
  decisions: ReadonlyArray<{ question?: string }>
  runs: readonly ProgressRun[]
  notes: ReadonlyArray<{ id: string, title?: string, createdAt?: string, updatedAt?: string }>
  insights: readonly Insight[]
}

const after = (time: string | undefined, since: string) => !!time && Date.parse(time) > Date.parse(since)

function collapsed(items: SinceLink[], single: SinceLink): SinceLink[] {
  return items.length > 3 ? [single] : items
}

/** What changed in a project since the last visit, section by section, empty ones left out. */
export function sinceLastVisitSections(inputs: SinceInputs): SinceSection[] {
  const { projectId, since } = inputs
  const progress = workspacePaths.placePath(projectId, 'progress')
  const ideas = workspacePaths.placePath(projectId, 'ideas')
  const decisions = inputs.decisions.map(entry => ({ label: entry.question ?? '', to: progress }))
  const running = inputs.runs.filter(isActiveRun).map(run => ({
    label: run.currentTaskTitle ? `${run.name ?? ''}: ${run.currentTaskTitle}` : run.name ?? '', to: progress,
  }))
  const fresh = inputs.notes.filter(note => after(note.createdAt, since))
  const changed = inputs.notes.filter(note => !after(note.createdAt, since) && after(note.updatedAt, since))
  const noteLink = (note: { id: string, title?: string }) => ({ label: note.title ?? '', to: workspacePaths.notePath(projectId, note.id) })
  const notes = [...fresh, ...changed].map(noteLink)
  const noteSummary = fresh.length > 0 ? `${fresh.length} new notes` : `${changed.length} notes changed`
  const suggestions = inputs.insights.filter(insight => insight.status === 'pending' && after(insight.generatedAt, since))
    .map(insight => ({ label: insight.title ?? '', to: `${ideas}/${encodeURIComponent(insight.id)}` }))
  const sections: SinceSection[] = [
    { key: 'needs-you', links: collapsed(decisions, { label: `${decisions.length} decisions wait`, to: progress }) },
    { key: 'running', links: collapsed(running, { label: `${running.length} targets`, to: progress }) },
    { key: 'notes', links: collapsed(notes, { label: noteSummary, to: ideas }) },
    { key: 'suggestions', links: collapsed(suggestions, { label: `${suggestions.length} suggestions`, to: ideas }) },
  ]
  return sections.filter(section => section.links.length > 0)
}
