// The palette's groups for one state of the search: what is listed, in which order, and what
// choosing each entry does. Groups keep their order and the palette does not filter them again.
import type { Translate } from '../model-options'
import { workspacePaths } from '../workspace-paths'
import { describeNoteFilter, noteFilterRouteQuery, noteMatchesFilter, parseNoteFilter, type FilterableKind, type NoteFieldFilter } from '../notes/note-filter'
import { wordsMatch, type PaletteQuery } from './query'
import type { KnowledgeHit, ServiceSearchResult } from './search-answer'
import { keyboardShortcuts } from './shortcuts'


export type PaletteActionId =
  | 'new-thread' | 'open-work' | 'move-project' | 'back-up-project' | 'new-note' | 'talk-live'
  | 'toggle-rail' | 'toggle-assistant' | 'restore-project' | 'receive-project' | 'shortcuts'

export type PaletteChoice =
  | { kind: 'action', action: PaletteActionId }
  | { kind: 'path', path: string, profileId?: string }
  | { kind: 'conversation', profileId: string, projectId: string | null, sessionId: string }
  | { kind: 'none' }

export interface PaletteItem {
  id: string
  label: string
  description?: string
  icon?: string
  kbds?: string[]
  choice: PaletteChoice
}

export interface PaletteGroup {
  id: 'shortcuts' | 'notes' | 'filter' | 'targets' | 'steps' | 'projects' | 'actions' | 'places'
  label: string
  items: PaletteItem[]
}

export interface PaletteNote {
  id: string
  title: string
  kind?: string
  category?: string
  fields?: Record<string, unknown>
  status?: string
}

export interface PaletteKind extends FilterableKind {}

/** The members of a service's activity item the palette shows. */
export interface PaletteActivityItem {
  key: string
  profileId: string
  serviceName: string
  projectName: string
  group: 'needs-you' | 'running' | 'ended'
  title: string
  detail: string
  path: string
}

export interface PaletteDraft {
  id: string
  title?: string | null
}

export interface PaletteInput {
  query: PaletteQuery
  project: { id: string, name: string } | null
  kinds: PaletteKind[]
  notes: PaletteNote[]
  results: ServiceSearchResult[]
  activity: PaletteActivityItem[]
  drafts: PaletteDraft[]
  activeProfileId: string | null
  connectedServices: number
  desktop: boolean
  t: Translate
}

/** The catalogue words every entry may use, translated once per build. */
interface Words {
  noProject: string
  conversation: string
  untitled: string
  step: string
  project: string
  toCheck: string
  unconfirmed: string
}

function wordsOf(t: Translate): Words {
  return {
    noProject: t('palette.noProject'),
    conversation: t('palette.conversation'),
    untitled: t('palette.untitledConversation'),
    step: t('palette.step'),
    project: t('palette.project'),
    toCheck: t('palette.status.toCheck'),
    unconfirmed: t('palette.status.unconfirmed'),
  }
}

// Plain loops: these run once per hit, and a search may answer ten thousand of them.
function joined(parts: Array<string | null | undefined>): string {
  let text = ''
  for (const part of parts) {
    if (part) text = text ? `${text} · ${part}` : part
  }
  return text
}

function valuesText(fields: Record<string, unknown> | undefined): string {
  let text = ''
  for (const key in fields) {
    const value = fields[key]
    for (const element of Array.isArray(value) ? value : [value]) {
      if (element === null || element === undefined || element === '') continue
      text = text ? `${text}, ${String(element)}` : String(element)
    }
  }
  return text
}

function statusWord(status: string, words: Words): string {
  if (status === 'to_check') return words.toCheck
  if (status === 'unconfirmed') return words.unconfirmed
  return status
}

function withinProjectWord(projectName: string | null | undefined, word: string, words: Words): boolean {
  if (!word) return true
  return (projectName ?? words.noProject).toLowerCase().includes(word)
}

function shortcutsGroup(t: Translate): PaletteGroup {
  return {
    id: 'shortcuts',
    label: t('palette.groups.shortcuts'),
    items: keyboardShortcuts.map(shortcut => ({ id: `shortcut:${shortcut.name}`, label: t(shortcut.labelKey), kbds: shortcut.keys, choice: { kind: 'none' } })),
  }
}

function hitPath(projectId: string | null, build: (projectId: string) => string): string {
  return projectId ? build(projectId) : '/'
}

function knowledgeItem(hit: KnowledgeHit, result: ServiceSearchResult, words: Words): PaletteItem {
  return {
    id: `${result.profileId}:note:${hit.id}`,
    label: hit.title,
    description: joined([hit.projectName, joined([hit.kind, valuesText(hit.fields)]), statusWord(hit.status, words), result.serviceName]),
    icon: 'i-lucide-notebook-text',
    choice: { kind: 'path', path: hitPath(hit.projectId, projectId => workspacePaths.notePath(projectId, hit.id)), profileId: result.profileId },
  }
}

function notesGroup(input: PaletteInput, filter: NoteFieldFilter | null, words: Words): PaletteGroup {
  const { project, query, t } = input
  // The current project's notes that pass the filter come first, then every service's hits.
  const items: PaletteItem[] = project && filter && withinProjectWord(project.name, query.projectWord, words)
    ? input.notes.filter(note => noteMatchesFilter(note, filter)).map((note) => {
        const kind = input.kinds.find(candidate => candidate.name === (note.kind || note.category))
        return {
          id: `current:note:${note.id}`,
          label: note.title,
          description: joined([kind?.label ?? note.kind, valuesText(note.fields), note.status && note.status !== 'confirmed' ? statusWord(note.status, words) : '']),
          icon: 'i-lucide-notebook-text',
          choice: { kind: 'path', path: workspacePaths.notePath(project.id, note.id) },
        }
      })
    : []
  for (const result of input.results) {
    for (const hit of result.knowledge) {
      if (withinProjectWord(hit.projectName, query.projectWord, words)) items.push(knowledgeItem(hit, result, words))
    }
  }
  return { id: 'notes', label: t('palette.groups.notes'), items }
}

function filterGroup(input: PaletteInput, filter: NoteFieldFilter | null): PaletteGroup {
  const { project, t } = input
  const items: PaletteItem[] = project && filter
    ? [{
        id: 'filter',
        label: t('palette.filter', { what: describeNoteFilter(filter, input.kinds) }),
        icon: 'i-lucide-filter',
        choice: { kind: 'path', path: withQuery(workspacePaths.placePath(project.id, 'ideas'), noteFilterRouteQuery(filter)) },
      }]
    : []
  return { id: 'filter', label: t('palette.groups.filter'), items }
}

function withQuery(path: string, query: Record<string, string>): string {
  return `${path}?${new URLSearchParams(query).toString()}`
}

function activityItem(item: PaletteActivityItem, input: PaletteInput): PaletteItem {
  return {
    id: `activity:${item.key}`,
    label: item.title,
    description: joined([item.projectName, item.detail, input.connectedServices > 1 ? item.serviceName : '']),
    icon: item.group === 'needs-you' ? 'i-lucide-circle-alert' : 'i-lucide-play',
    choice: { kind: 'path', path: item.path, profileId: item.profileId },
  }
}

function targetsGroup(input: PaletteInput, words: Words): PaletteGroup {
  const { query, t } = input
  const label = t('palette.groups.targets')
  if (!query.text && !query.projectWord) {
    const needsYou = input.activity.filter(item => item.group === 'needs-you').map(item => activityItem(item, input))
    const drafts = input.drafts.map(draft => ({
      id: `draft:${draft.id}`,
      label: draft.title || words.untitled,
      description: joined([words.noProject, words.conversation]),
      icon: 'i-lucide-message-circle',
      choice: { kind: 'conversation', profileId: input.activeProfileId ?? '', projectId: null, sessionId: draft.id } as PaletteChoice,
    }))
    return { id: 'targets', label, items: [...needsYou, ...drafts] }
  }
  const items: PaletteItem[] = []
  for (const result of input.results) {
    for (const hit of result.threads) {
      if (!withinProjectWord(hit.projectName, query.projectWord, words)) continue
      items.push({
        id: `${result.profileId}:thread:${hit.id}`,
        label: hit.title || words.untitled,
        description: joined([hit.projectName ?? words.noProject, words.conversation, result.serviceName]),
        icon: 'i-lucide-message-circle',
        choice: { kind: 'conversation', profileId: result.profileId, projectId: hit.projectId, sessionId: hit.id },
      })
    }
  }
  const runs = input.activity
    .filter(item => !query.projectWord || item.projectName.toLowerCase().includes(query.projectWord))
    .filter(item => wordsMatch(query.text, `${item.title} ${item.projectName}`))
    .map(item => activityItem(item, input))
  for (const run of runs) items.push(run)
  return { id: 'targets', label, items }
}

function stepsGroup(input: PaletteInput, words: Words): PaletteGroup {
  const { query, t } = input
  const items = input.results.flatMap(result => result.tasks
    .filter(hit => withinProjectWord(hit.projectName, query.projectWord, words))
    .map((hit): PaletteItem => ({
      id: `${result.profileId}:step:${hit.id}`,
      label: hit.title,
      description: joined([hit.projectName, `${words.step} · ${hit.status.replaceAll('_', ' ')}`, result.serviceName]),
      icon: 'i-lucide-list-checks',
      choice: { kind: 'path', path: hitPath(hit.projectId, projectId => workspacePaths.stepPath(projectId, hit.id)), profileId: result.profileId },
    })))
  return { id: 'steps', label: t('palette.groups.steps'), items }
}

function projectsGroup(input: PaletteInput, words: Words): PaletteGroup {
  const { query, t } = input
  const items = input.results.flatMap(result => result.projects
    .filter(hit => !query.projectWord || hit.name.toLowerCase().includes(query.projectWord))
    .map((hit): PaletteItem => ({
      id: `${result.profileId}:project:${hit.id}`,
      label: hit.name,
      description: joined([words.project, result.serviceName]),
      icon: 'i-lucide-folder',
      choice: { kind: 'path', path: workspacePaths.placePath(hit.id, 'ideas'), profileId: result.profileId },
    })))
  return { id: 'projects', label: t('palette.groups.projects'), items }
}

function actionsGroup(input: PaletteInput): PaletteGroup {
  const { query, project, t } = input
  const action = (id: PaletteActionId, label: string, icon: string, extra: Partial<PaletteItem> = {}): PaletteItem => ({ id: `action:${id}`, label, icon, choice: { kind: 'action', action: id }, ...extra })
  const newThread = action('new-thread', query.text ? t('palette.actions.newThreadAbout', { text: query.text }) : t('palette.actions.newThread'), 'i-lucide-message-circle-plus', project ? { description: project.name } : {})
  const candidates: PaletteItem[] = [
    ...(project
      ? [
          action('open-work', t('palette.actions.openWork'), 'i-lucide-hammer'),
          action('move-project', t('palette.actions.moveProject'), 'i-lucide-arrow-right-left'),
          action('back-up-project', t('palette.actions.backUpProject'), 'i-lucide-archive'),
          action('new-note', t('palette.actions.newNote'), 'i-lucide-notebook-pen'),
        ]
      : []),
    ...(input.desktop ? [action('talk-live', t('palette.actions.talkLive'), 'i-lucide-audio-lines', { kbds: ['alt', 'space'] })] : []),
    ...(project
      ? [
          action('toggle-rail', t('palette.actions.toggleRail'), 'i-lucide-panel-left', { kbds: ['meta', 'B'] }),
          action('toggle-assistant', t('palette.actions.toggleAssistant'), 'i-lucide-panel-right', { kbds: ['alt', 'meta', 'B'] }),
        ]
      : []),
    action('restore-project', t('palette.actions.restoreProject'), 'i-lucide-archive-restore'),
    action('receive-project', t('palette.actions.receiveProject'), 'i-lucide-inbox'),
    action('shortcuts', t('palette.actions.shortcuts'), 'i-lucide-keyboard'),
  ]
  return { id: 'actions', label: t('palette.groups.actions'), items: [newThread, ...candidates.filter(item => wordsMatch(query.text, item.label))] }
}

function placesGroup(input: PaletteInput): PaletteGroup {
  const { project, t } = input
  const place = (id: string, label: string, path: string, icon: string, description?: string): PaletteItem => ({
    id: `place:${id}`, label, icon, ...(description ? { description } : {}), choice: { kind: 'path', path },
  })
  const places: PaletteItem[] = [
    place('home', t('palette.places.home'), '/', 'i-lucide-house'),
    place('projects', t('palette.places.projects'), '/projects', 'i-lucide-folders'),
    ...(project
      ? [
          place('ideas', t('palette.places.ideas'), workspacePaths.placePath(project.id, 'ideas'), 'i-lucide-lightbulb'),
          place('plan', t('palette.places.plan'), workspacePaths.placePath(project.id, 'plan'), 'i-lucide-target'),
          place('progress', t('palette.places.progress'), workspacePaths.placePath(project.id, 'progress'), 'i-lucide-activity'),
        ]
      : []),
    place('settings', t('palette.places.settings'), '/settings', 'i-lucide-settings'),
    place('language', t('palette.places.language'), '/settings/appearance', 'i-lucide-languages', t('palette.places.settings')),
    place('connections', t('palette.places.connections'), '/settings/services', 'i-lucide-activity'),
    place('mcp', t('palette.places.mcp'), '/settings/mcp', 'i-lucide-unplug'),
    ...(project ? [place('project-mcp', t('palette.places.projectMcp'), `${workspacePaths.placePath(project.id, 'settings')}/mcp`, 'i-lucide-unplug')] : []),
  ]
  return {
    id: 'places',
    label: t('palette.groups.places'),
    items: places.filter(item => wordsMatch(input.query.text, `${item.label} ${item.description ?? ''}`)),
  }
}

/** The groups to show, in order; empty groups are dropped. */
export function buildPaletteGroups(input: PaletteInput): PaletteGroup[] {
  if (input.query.mode === 'shortcuts') return [shortcutsGroup(input.t)]
  const groups: PaletteGroup[] = []
  const words = wordsOf(input.t)
  if (input.query.mode === 'search') {
    if (!input.query.text && !input.query.projectWord) {
      groups.push(targetsGroup(input, words))
    } else {
      const filter = input.project ? parseNoteFilter(input.query.text, input.kinds) : null
      groups.push(notesGroup(input, filter, words), filterGroup(input, filter), targetsGroup(input, words), stepsGroup(input, words), projectsGroup(input, words))
    }
  }
  groups.push(actionsGroup(input))
  if (input.query.mode === 'search') groups.push(placesGroup(input))
  return groups.filter(group => group.items.length > 0)
}
