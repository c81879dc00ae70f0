import type { GitRepositoryStatus } from '../stores/projects'
import type { ServiceProjects } from '../stores/service-projects'
import type { ServiceProfileContext } from './service-profile-context'
import { workspacePaths } from './workspace-paths'

// What a project backup holds, what a restore report says, and where a restore may go.

export type BackupPreset = 'project' | 'history' | 'everything'
export type BackupFormat = 'tar.gz' | 'zip'

export const backupPresets: readonly BackupPreset[] = ['project', 'history', 'everything']
export const backupFormats: readonly BackupFormat[] = ['tar.gz', 'zip']

export const backupContentKeys = ['files', 'notes', 'insights', 'plan', 'threads', 'proposals', 'history', 'statistics'] as const
export type BackupContentKey = typeof backupContentKeys[number]

export interface BackupContentRow {
  key: BackupContentKey
  included: boolean
}

/** Every content row of a backup made with `preset`, in display order. */
export function backupContentsFor(preset: BackupPreset): BackupContentRow[] {
  const withHistory = preset === 'history' || preset === 'everything'
  return backupContentKeys.map(key => ({
    key,
    included: key === 'history' ? withHistory : key === 'statistics' ? preset === 'everything' : true,
  }))
}

export type BackupGitWarning =
  | { kind: 'changes', count: number }
  | { kind: 'noUpstream' }
  | { kind: 'ahead', count: number }

/** Work that lives only in the project's folder and a backup without its files would lose. */
export function backupGitWarnings(status: GitRepositoryStatus | null): BackupGitWarning[] {
  if (!status?.initialized) return []
  const warnings: BackupGitWarning[] = []
  if ((status.changes ?? 0) > 0) warnings.push({ kind: 'changes', count: status.changes! })
  if (!status.upstream) warnings.push({ kind: 'noUpstream' })
  else if ((status.ahead ?? 0) > 0) warnings.push({ kind: 'ahead', count: status.ahead! })
  return warnings
}

export interface RestoreDestination {
  /** `{profileId}|personal` or `{profileId}|team:{teamId}`. */
  value: string
  profileId: string
  teamId: string | null
  serviceName: string
  teamName: string | null
}

/** The personal space and the non-viewer teams of every ready service, the active one in any case. */
export function restoreDestinations(
  services: ServiceProjects[], contextOf: (profileId: string) => ServiceProfileContext | null | undefined,
): RestoreDestination[] {
  return services.filter(service => service.status === 'ready' || service.active).flatMap((service) => {
    const personal: RestoreDestination = {
      value: `${service.profileId}|personal`, profileId: service.profileId, teamId: null, serviceName: service.serviceName, teamName: null,
    }
    const teams = (contextOf(service.profileId)?.teams ?? []).filter(team => team.role !== 'viewer').map(team => ({
      value: `${service.profileId}|team:${team.id}`, profileId: service.profileId, teamId: team.id, serviceName: service.serviceName, teamName: team.name,
    }))
    return [personal, ...teams]
  })
}

/** The entry a restore dialog starts with: the active profile's active team, else its personal space. */
export function preselectedDestination(destinations: RestoreDestination[], context: ServiceProfileContext | null | undefined): string | null {
  if (!context) return destinations[0]?.value ?? null
  const team = destinations.find(entry => entry.profileId === context.profileId && entry.teamId !== null && entry.teamId === context.activeTeamId)
  const personal = destinations.find(entry => entry.profileId === context.profileId && entry.teamId === null)
  return team?.value ?? personal?.value ?? destinations[0]?.value ?? null
}

export interface RestoreReportEntry {
  code: string
  detail?: string
  count?: number
  value?: string
}

export interface RestoreReport {
  projectId: string
  preset?: BackupPreset
  backupCreatedAt?: string
  /** When this service made the project from the backup. */
  restoredAt?: string
  counts?: Partial<Record<RestoreCountKey, number>>
  files?: { attachments?: number }
  leftOut?: RestoreReportEntry[]
  attention?: RestoreReportEntry[]
}

export interface RestoreResult {
  id: string
  restoreReport?: RestoreReport
}

export const restoreCountKeys = ['notes', 'tasks', 'insights', 'threads', 'messages', 'proposals', 'taskRuns', 'roadmapRuns'] as const
export type RestoreCountKey = typeof restoreCountKeys[number]

export interface ReportCount {
  key: RestoreCountKey | 'attachments'
  count: number
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0

/** The counts of a report that are above zero, attached files last. */
export function reportCounts(report: RestoreReport): ReportCount[] {
  const counts: ReportCount[] = []
  for (const key of restoreCountKeys) {
    const count = report.counts?.[key]
    if (positive(count)) counts.push({ key, count })
  }
  if (positive(report.files?.attachments)) counts.push({ key: 'attachments', count: report.files.attachments })
  return counts
}

export const knownLeftOutCodes: ReadonlySet<string> = new Set(['proposals', 'run_history', 'statistics', 'project_files', 'usage', 'tool_outputs', 'ownership'])
export const knownAttentionCodes: ReadonlySet<string> = new Set(['repository_not_fetched', 'no_project_files', 'permissions_reset', 'active_work_ended', 'authors_reassigned'])

export interface AttentionAction {
  /** The key under `backup.report.actions`. */
  label: 'getFiles' | 'openRepository' | 'openSafety' | 'openRuns'
  to: { path: string, query?: Record<string, string> }
}

const configPath = (projectId: string, section: string) => `/projects/${encodeURIComponent(projectId)}/config/${section}`

/** The place that settles an attention entry, or null when none does. */
export function attentionAction(entry: RestoreReportEntry, projectId: string): AttentionAction | null {
  switch (entry.code) {
    case 'repository_not_fetched':
      return entry.value
        ? { label: 'getFiles', to: { path: configPath(projectId, 'repository'), query: { clone: entry.value } } }
        : { label: 'openRepository', to: { path: configPath(projectId, 'repository') } }
    case 'no_project_files':
      return { label: 'openRepository', to: { path: configPath(projectId, 'repository') } }
    case 'permissions_reset':
      return { label: 'openSafety', to: { path: configPath(projectId, 'safety') } }
    case 'active_work_ended':
      return { label: 'openRuns', to: { path: workspacePaths.placePath(projectId, 'progress') } }
    default:
      return null
  }
}

function decoded(text: string): string {
  try {
    return decodeURIComponent(text)
  } catch {
    return text
  }
}

function dispositionName(contentDisposition: string | null | undefined): string {
  const header = contentDisposition ?? ''
  const extended = /(?:^|;)\s*filename\*\s*=\s*UTF-8''([^;]*)/i.exec(header)
  if (extended) return decoded(extended[1]!.trim()).trim()
  const plain = /(?:^|;)\s*filename\s*=\s*(?:"([^"]*)"|([^;]*))/i.exec(header)
  return (plain?.[1] ?? plain?.[2] ?? '').trim()
}

/** The name a downloaded backup is saved under: the service's, else one made from the project's name. */
export function backupFileName(contentDisposition: string | null | undefined, projectName: string | null | undefined, format: BackupFormat): string {
  const given = dispositionName(contentDisposition)
  if (given) return given
  const base = (projectName ?? '').normalize('NFC').toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '_').replace(/^_+|_+$/g, '')
  return `${base || 'project'}.${format}`
}

export interface FileSizeText {
  amount: number
  unit: 'kb' | 'mb'
  /** Digits after the decimal point. */
  decimals: number
}

const kib = 1024
const mib = 1024 * 1024

/** A file's size as the restore dialog shows it: KB below 1 MiB, MB with one decimal below 10 MiB. */
export function archiveSizeText(bytes: number): FileSizeText {
  if (bytes < mib) return { amount: Math.max(1, Math.round(bytes / kib)), unit: 'kb', decimals: 0 }
  const amount = bytes / mib
  return amount < 10 ? { amount: Math.round(amount * 10) / 10, unit: 'mb', decimals: 1 } : { amount: Math.round(amount), unit: 'mb', decimals: 0 }
}

/** The catalogue key part of a report code: `run_history` → `runHistory`. */
export function reportCodeKey(code: string): string {
  return code.replace(/_([a-z])/g, (_match, letter: string) => letter.toUpperCase())
}

export type ReportEntryGroup = 'leftOut' | 'attention'
type Translate = (key: string, values?: Record<string, unknown>) => string

/** The label and detail of a report entry; a code this client does not know shows its detail as the label. */
export function reportEntryText(entry: RestoreReportEntry, group: ReportEntryGroup, t: Translate): { label: string, detail: string | null } {
  const known = group === 'leftOut' ? knownLeftOutCodes : knownAttentionCodes
  if (!known.has(entry.code)) return { label: entry.detail || entry.code, detail: null }
  const base = `backup.report.${group}.${reportCodeKey(entry.code)}`
  return { label: t(`${base}.label`), detail: t(`${base}.detail`, { count: entry.count ?? 0, names: entry.value ?? '' }) }
}
