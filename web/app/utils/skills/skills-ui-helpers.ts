import { waitingSkillStatuses, type SkillItem, type SkillsCatalog } from './skills-types'

type Translate = (key: string, parameters?: Record<string, unknown>) => string
type BadgeColor = 'neutral' | 'primary' | 'warning' | 'info' | 'secondary' | 'error'

const toolLooks: Record<string, { mark: string, label: string, color: BadgeColor }> = {
  'built-in': { mark: 'B', label: 'Built-in', color: 'neutral' },
  'quorbital': { mark: 'QB', label: 'Quorbital', color: 'primary' },
  'claude': { mark: 'C', label: 'Claude Code', color: 'warning' },
  'agents': { mark: 'A', label: 'AGENTS.md', color: 'neutral' },
  'cursor': { mark: 'Cu', label: 'Cursor', color: 'info' },
  'copilot': { mark: 'Co', label: 'GitHub Copilot', color: 'secondary' },
  'junie': { mark: 'J', label: 'Junie', color: 'secondary' },
  'windsurf': { mark: 'W', label: 'Windsurf', color: 'info' },
}

/** The mark, label and colour of the tool a skill or rule comes from. */
export function skillToolLook(tool: string): { mark: string, label: string, color: BadgeColor } {
  return toolLooks[tool] ?? { mark: tool.slice(0, 2).toUpperCase(), label: tool, color: 'neutral' }
}

const statusLooks: Record<string, { labelKey: string, color: BadgeColor }> = {
  new: { labelKey: 'skills.status.new', color: 'warning' },
  changed: { labelKey: 'skills.status.changed', color: 'warning' },
  kept: { labelKey: 'skills.status.kept', color: 'neutral' },
  off: { labelKey: 'skills.status.off', color: 'neutral' },
  same: { labelKey: 'skills.status.same', color: 'neutral' },
  problem: { labelKey: 'skills.status.problem', color: 'error' },
}

export function skillStatusLook(status: string): { labelKey: string, color: BadgeColor } | undefined {
  return statusLooks[status]
}

export interface SkillsTreeNode {
  key: string
  label: string
  depth: number
  parent: string | null
  path: string | null
  repository: boolean
  items: SkillItem[]
  waiting: number
}

export type SkillsFilter = 'all' | 'skills' | 'rules' | 'review'

function passes(item: SkillItem, filter: SkillsFilter): boolean {
  if (filter === 'skills') return item.kind === 'skill'
  if (filter === 'rules') return item.kind === 'rule'
  if (filter === 'review') return waitingSkillStatuses.includes(item.status)
  return true
}

const isWaiting = (item: SkillItem) => waitingSkillStatuses.includes(item.status)

function parentOf(path: string, paths: string[]): string | null {
  if (path === '') return null
  const candidates = paths.filter(other => other !== path && (other === '' || path.startsWith(`${other}/`)))
  return candidates.sort((a, b) => b.length - a.length)[0] ?? null
}

/** The places of the catalogue as tree nodes: the app first, then the project's folders by path. */
export function skillsTree(catalog: SkillsCatalog, filter: SkillsFilter, rootLabel: string, appLabel: string): SkillsTreeNode[] {
  const appItems = catalog.items.filter(item => item.layer !== 'project')
  const nodes: SkillsTreeNode[] = [{
    key: 'app', label: appLabel, depth: 0, parent: null, path: null, repository: false,
    items: appItems.filter(item => passes(item, filter)), waiting: appItems.filter(isWaiting).length,
  }]
  const hasProjectItems = catalog.items.some(item => item.layer === 'project')
  const folders = catalog.folders.length ? catalog.folders : (catalog.trust || hasProjectItems ? [{ path: '', repository: false }] : [])
  const sorted = [...folders].sort((a, b) => a.path.localeCompare(b.path))
  const paths = sorted.map(folder => folder.path)
  const byFolder = new Map<string, SkillItem[]>()
  for (const item of catalog.items) {
    if (item.layer !== 'project') continue
    const list = byFolder.get(item.folder ?? '') ?? []
    list.push(item)
    byFolder.set(item.folder ?? '', list)
  }
  for (const folder of sorted) {
    const parent = parentOf(folder.path, paths)
    let depth = 0
    for (let above = parent; above !== null; above = parentOf(above, paths)) depth += 1
    const items = byFolder.get(folder.path) ?? []
    nodes.push({
      key: `f:${folder.path}`,
      label: folder.path === '' ? rootLabel : `${parent ? folder.path.slice(parent.length + 1) : folder.path}/`,
      depth,
      parent: parent === null ? null : `f:${parent}`,
      path: folder.path,
      repository: !!folder.repository || folder.path === '',
      items: items.filter(item => passes(item, filter)),
      waiting: items.filter(isWaiting).length,
    })
  }
  return nodes
}

/** The label of the project folder: its last segment with a slash, else the project's name, else "./". */
export function skillsRootLabel(directory: string | null | undefined, projectName: string | null | undefined): string {
  const segment = (directory ?? '').replace(/\/+$/, '').split('/').pop()
  return segment ? `${segment}/` : projectName || './'
}

/** The innermost repository folder at or above a path ("" when there is none). */
export function repositoryFolderOf(catalog: Pick<SkillsCatalog, 'folders'>, path: string): string {
  return catalog.folders
    .filter(folder => folder.repository && folder.path !== '' && (path === folder.path || path.startsWith(`${folder.path}/`)))
    .map(folder => folder.path)
    .sort((a, b) => b.length - a.length)[0] ?? ''
}

export function skillScopeText(item: SkillItem, t: Translate): string {
  const where = item.layer === 'project' ? (item.folder ? `${item.folder}/**` : t('skills.scope.wholeProject')) : t('skills.scope.everyProject')
  if (item.kind === 'rule' && item.patterns?.length) return t('skills.scope.withPatterns', { folder: where, patterns: item.patterns.join(', ') })
  return where
}

const targetKeys: Record<string, string> = { chat: 'skills.use.chat', code: 'skills.use.code', notes: 'skills.use.notes' }

export function skillUseText(item: SkillItem, t: Translate): string {
  if (item.kind === 'rule') return t('skills.use.everyTurn')
  const targets = (item.targets ?? []).filter(target => targetKeys[target]).map(target => t(targetKeys[target]!)).join(', ')
  const steps = (item.steps ?? []).filter(step => step !== 'talk')
  return steps.length === 1 || steps.length === 2 ? `${targets} · ${steps.join(', ')}` : targets
}

export function formatKilobytes(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${Math.round(bytes / 1024)} KB`
}

export interface DiffRow { kind: 'same' | 'del' | 'add', text: string }

const linesOf = (text: string) => (text.endsWith('\n') ? text.slice(0, -1) : text).split('\n')

/** The line difference from the approved text to the current one; on a tie a deletion comes first. */
export function lineDiff(approved: string, current: string): DiffRow[] {
  const a = linesOf(approved)
  const b = linesOf(current)
  const width = b.length + 1
  const lengths = new Uint32Array((a.length + 1) * width)
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      lengths[i * width + j] = a[i] === b[j] ? lengths[(i + 1) * width + j + 1]! + 1 : Math.max(lengths[(i + 1) * width + j]!, lengths[i * width + j + 1]!)
    }
  }
  const rows: DiffRow[] = []
  let i = 0
  let j = 0
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      rows.push({ kind: 'same', text: a[i]! })
      i += 1
      j += 1
    } else if (lengths[(i + 1) * width + j]! >= lengths[i * width + j + 1]!) {
      rows.push({ kind: 'del', text: a[i]! })
      i += 1
    } else {
      rows.push({ kind: 'add', text: b[j]! })
      j += 1
    }
  }
  while (i < a.length) rows.push({ kind: 'del', text: a[i++]! })
  while (j < b.length) rows.push({ kind: 'add', text: b[j++]! })
  return rows
}

/** The text without a leading header block between two "---" lines and one blank line after it. */
export function stripFrontMatter(text: string): string {
  const match = text.match(/^---\r?\n[\s\S]*?\r?\n---\r?\n(\r?\n)?/)
  return match ? text.slice(match[0].length) : text
}

/** The name a copied skill is proposed with: built-in skills get "-custom". */
export function copiedSkillName(item: SkillItem): string {
  return item.layer === 'built-in' ? `${item.name}-custom` : item.name
}

export const skillNamePattern = /^[a-z0-9][a-z0-9-]*$/

/** What is wrong with a name before it is checked: empty, or not lower-case letters, digits and dashes. */
export function skillNameRefusal(name: string): string {
  if (!name) return 'skills.editor.nameNeeded'
  return skillNamePattern.test(name) ? '' : 'skills.editor.nameRule'
}
