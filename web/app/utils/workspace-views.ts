import { projectIdFromPath } from './project-context'

// Which workspace view an address of a project belongs to; tabs, breadcrumbs and the rail share it.

export type WorkspaceItemKind = 'thread' | 'note' | 'kind' | 'step' | 'review'

export interface WorkspaceView {
  /** The tab key: a view key such as "plan", or "{kind}:{id}" for an item. */
  key: string
  /** The built-in English label. */
  label: string
  icon: string
  /** Set for item views (thread, note, kind, step, review). */
  item?: WorkspaceItemKind
  /** The decoded id or name of the item. */
  id?: string
}

interface ItemPattern {
  item: WorkspaceItemKind
  pattern: RegExp
  label: string
  icon: string
  /** Which captured segment names the item; the review's message, not its session. */
  keySegment: number
}

const itemPatterns: ItemPattern[] = [
  { item: 'thread', pattern: /^\/threads\/([^/]+)(?:\/|$)/, label: 'Thread', icon: 'i-lucide-message-square', keySegment: 1 },
  { item: 'note', pattern: /^\/notes\/([^/]+)(?:\/|$)/, label: 'Note', icon: 'i-lucide-sticky-note', keySegment: 1 },
  { item: 'kind', pattern: /^\/kind\/([^/]+)(?:\/|$)/, label: 'Kind', icon: 'i-lucide-shapes', keySegment: 1 },
  { item: 'step', pattern: /^\/steps\/([^/]+)(?:\/|$)/, label: 'Step', icon: 'i-lucide-wrench', keySegment: 1 },
  { item: 'review', pattern: /^\/review\/([^/]+)\/([^/]+)(?:\/|$)/, label: 'Review', icon: 'i-lucide-list-checks', keySegment: 2 },
]

interface ViewPattern {
  key: string
  rests: string[]
  label: string
  icon: string
}

const viewPatterns: ViewPattern[] = [
  { key: 'ideas', rests: ['/ideas'], label: 'Ideas', icon: 'i-lucide-lightbulb' },
  { key: 'kinds', rests: ['/kinds'], label: 'Kinds', icon: 'i-lucide-shapes' },
  { key: 'board', rests: ['/kanban', '/tasks/kanban'], label: 'Board', icon: 'i-lucide-kanban' },
  { key: 'tasks', rests: ['/tasks'], label: 'Tasks', icon: 'i-lucide-list-checks' },
  { key: 'plan', rests: ['/plan', '/specifications'], label: 'Plan', icon: 'i-lucide-list-tree' },
  { key: 'runs', rests: ['/roadmaps', '/execution-queue', '/progress'], label: 'Runs', icon: 'i-lucide-route' },
  { key: 'reports', rests: ['/reports'], label: 'Reports', icon: 'i-lucide-chart-column' },
  { key: 'knowledge', rests: ['/knowledge'], label: 'Knowledge', icon: 'i-lucide-book-open' },
  { key: 'suggestions', rests: ['/insights'], label: 'Suggestions', icon: 'i-lucide-lightbulb' },
  { key: 'files', rests: ['/files'], label: 'Files', icon: 'i-lucide-folder-tree' },
  { key: 'settings', rests: ['/info', '/edit', '/config'], label: 'Project settings', icon: 'i-lucide-sliders-horizontal' },
  { key: 'work', rests: ['/work'], label: 'Work', icon: 'i-lucide-list-tree' },
  { key: 'overview', rests: ['/dashboard'], label: 'Overview', icon: 'i-lucide-layout-dashboard' },
]

const projectPrefix = /^\/(?:v2\/)?projects\/([^/]+)/

function pathOnly(address: string): string {
  return address.split(/[?#]/, 1)[0] ?? ''
}

/** A decoded segment, or null when it is not valid percent-encoding. */
function decodeSegment(segment: string): string | null {
  try {
    return decodeURIComponent(segment)
  } catch {
    return null
  }
}

/** The project id of an address under /projects/{id} or /v2/projects/{id}. */
export function projectIdOfPath(address: string): string | null {
  return projectIdFromPath(pathOnly(address))
}

function itemView(rest: string): WorkspaceView | null | undefined {
  for (const candidate of itemPatterns) {
    const match = candidate.pattern.exec(rest)
    if (!match) continue
    const segments = match.slice(1).map(decodeSegment)
    if (segments.some(decoded => decoded === null)) return null
    const id = segments[candidate.keySegment - 1]!
    const label = candidate.item === 'thread' && id === 'new' ? 'New thread' : candidate.label
    return { key: `${candidate.item}:${id}`, label, icon: candidate.icon, item: candidate.item, id }
  }
  return undefined
}

function matchesRest(rest: string, prefix: string): boolean {
  return rest === prefix || rest.startsWith(`${prefix}/`)
}

/** The workspace view of a project address; none for other addresses and undecodable segments. */
export function workspaceViewOf(address: string): WorkspaceView | null {
  const path = pathOnly(address)
  const match = projectPrefix.exec(path)
  if (!match || projectIdFromPath(path) === null) return null
  const rest = path.slice(match[0].length)
  if (rest !== '' && !rest.startsWith('/')) return null
  const item = itemView(rest)
  if (item !== undefined) return item
  const view = viewPatterns.find(candidate => candidate.rests.some(prefix => matchesRest(rest, prefix)))
  return view ? { key: view.key, label: view.label, icon: view.icon } : null
}

/** The thread id of a thread address, decoded. */
export function threadIdOfPath(address: string): string | null {
  const view = workspaceViewOf(address)
  return view?.item === 'thread' ? view.id! : null
}

/** Whether an address opens its note as a preview (`preview=1`). */
export function isPreviewPath(address: string): boolean {
  const queryStart = address.indexOf('?')
  if (queryStart < 0) return false
  const query = address.slice(queryStart + 1).split('#', 1)[0]!
  return new URLSearchParams(query).get('preview') === '1'
}

/** The catalogue key of a tab's label while it is the built-in one; none for a custom label. */
export function tabLabelKey(tab: { key: string, label: string }): string | null {
  if (tab.key === 'thread:new' && tab.label === 'New thread') return 'workspace.views.newThread'
  const separator = tab.key.indexOf(':')
  if (separator > 0) {
    const item = tab.key.slice(0, separator)
    const pattern = itemPatterns.find(candidate => candidate.item === item)
    return pattern && tab.label === pattern.label ? `workspace.views.${item}` : null
  }
  const view = viewPatterns.find(candidate => candidate.key === tab.key)
  return view && tab.label === view.label ? `workspace.views.${tab.key}` : null
}
