import { computed, ref, watch, type Ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { useRoute, useRouter } from 'vue-router'
import { useProjectKinds } from './useProjectKinds'
import { useProjectNotes } from './useProjectNotes'
import { useKnowledgeStore } from '../stores/knowledge'
import { useProjectLinksStore } from '../stores/project-links'
import { hiddenInIdeas, kindLabelOf, noteKindOf } from '../utils/notes/fields'
import { readSavedViews, scopeOf, storeSavedViews, takeLastVisit, type IdeasSavedView } from '../utils/notes/ideas-storage'
import { countByKind, filterNotes, groupByKind, groupByTheme, sortNotes, type NoteSort } from '../utils/notes/note-list'
import { describeNoteFilter, noteFilterQuery, readNoteFilter } from '../utils/notes/note-filter'
import { pickView, switchViews } from '../utils/notes/views'
import type { Note } from '../utils/notes/types'
import { apiErrorText } from '../utils/service-errors'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'

export interface RailEntry {
  key: string
  label: string
  count: number | null
  warn?: boolean
  icon?: string
}

// The Ideas place of a project: which notes its scope, search, field filter and theme show, how
// they are sorted and grouped, the counts of its rail, and the saved views and last visit.
export function useIdeasPlace(projectId: Ref<string>) {
  const { t } = useI18n()
  const route = useRoute()
  const router = useRouter()
  const scopeKey = ref('all')
  const scope = computed(() => (route.query.check === '1' ? scopeOf('check') : scopeOf(scopeKey.value)))
  const archived = computed(() => scope.value.kind === 'archived')
  const { notes, titles, status, loadError, load } = useProjectNotes(projectId, archived)
  const { kinds, status: kindsStatus, error: kindsError } = useProjectKinds(projectId)
  watch(kindsStatus, (current) => {
    if (current === 'failed') reportUiDiagnostic('browser', kindsError.value, { operation: 'note_kinds_load' })
  })
  const links = useProjectLinksStore()
  links.listen()

  const search = ref('')
  const groupBy = ref<'kind' | 'theme'>('kind')
  const sort = ref<NoteSort>('newest')
  const pickedKind = computed(() => (scope.value.kind === 'kind' ? scope.value.name : null))
  const pickedTheme = computed(() => (scope.value.kind === 'theme' ? scope.value.id : null))

  const lastVisit = ref<string | null>(null)
  const saved = ref<IdeasSavedView[]>([])
  watch(projectId, (id) => {
    lastVisit.value = takeLastVisit(id, new Date())
    saved.value = readSavedViews(id)
    scopeKey.value = typeof route.query.kind === 'string' && route.query.kind ? `k:${route.query.kind}` : 'all'
    search.value = ''
  }, { immediate: true })
  watch(() => route.query.kind, (kind) => {
    if (typeof kind === 'string' && kind) scopeKey.value = `k:${kind}`
  })

  const hiddenKinds = computed(() => new Set(kinds.value.filter(hiddenInIdeas).map(kind => kind.name)))
  const visible = computed(() => notes.value.filter(note => !hiddenKinds.value.has(noteKindOf(note)) || noteKindOf(note) === pickedKind.value))
  const themes = computed(() => notes.value.filter(note => noteKindOf(note) === 'theme'))

  const members = ref<Record<string, string[]>>({})
  const themesFailed = ref(false)
  const themeKey = computed(() => `${projectId.value}|${themes.value.map(theme => theme.id).join(',')}|${links.changes[projectId.value] ?? 0}`)
  watch(themeKey, async () => {
    try {
      members.value = await links.themeMembers(projectId.value, themes.value.map(theme => theme.id))
      themesFailed.value = false
    } catch {
      themesFailed.value = true
    }
  }, { immediate: true })

  // A field filter asks the service which notes pass; a newer filter drops an older answer.
  const filter = computed(() => readNoteFilter(route.query))
  const filterIds = ref<Set<string> | null>(null)
  const filterError = ref('')
  let filterRun = 0
  const knowledge = useKnowledgeStore()
  watch([filter, projectId, archived], async ([current]) => {
    const run = ++filterRun
    filterError.value = ''
    filterIds.value = null
    if (!current) return
    try {
      const passing = await knowledge.fetchAllEntries(projectId.value, !archived.value, noteFilterQuery(current))
      if (run === filterRun) filterIds.value = new Set(passing.map(note => note.id))
    } catch (error) {
      if (run !== filterRun) return
      filterError.value = apiErrorText(error, t('ideas.filter.failed'))
      filterIds.value = new Set()
    }
  }, { immediate: true })
  const filterText = computed(() => (filter.value ? describeNoteFilter(filter.value, kinds.value) : ''))
  function removeFilter() {
    const { field: _field, op: _op, value: _value, ...rest } = route.query
    void router.replace({ query: rest })
  }

  const isNew = (note: Note) => !!lastVisit.value && !!note.createdAt && note.createdAt > lastVisit.value
  const shown = computed(() => {
    let list = filterNotes(visible.value, { query: search.value, kind: pickedKind.value, kinds: kinds.value, titles: titles.value, needsChecking: scope.value.kind === 'check' }, t)
    if (filter.value) list = list.filter(note => filterIds.value?.has(note.id) ?? false)
    if (pickedTheme.value) {
      const inTheme = new Set(members.value[pickedTheme.value] ?? [])
      list = list.filter(note => inTheme.has(note.id))
    }
    if (scope.value.kind === 'new') list = list.filter(isNew)
    return list
  })
  const groups = computed(() => {
    const sorted = sortNotes(shown.value, sort.value)
    if (pickedKind.value) return [{ kind: pickedKind.value, label: kindLabelOf(kinds.value, pickedKind.value), notes: sorted }]
    if (groupBy.value === 'theme' && !pickedTheme.value) return groupByTheme(sorted, themes.value, members.value, t('ideas.noTheme'))
    return groupByKind(sorted, kinds.value)
  })

  const counts = computed(() => countByKind(visible.value))
  const views = computed<RailEntry[]>(() => [
    { key: 'all', label: t('ideas.scopes.all'), count: archived.value ? null : visible.value.length },
    { key: 'check', label: t('ideas.scopes.check'), count: visible.value.filter(note => note.status === 'to_check').length, warn: true },
    { key: 'new', label: t('ideas.scopes.new'), count: visible.value.filter(isNew).length },
    { key: 'archived', label: t('ideas.scopes.archived'), count: null },
  ])
  const kindEntries = computed<RailEntry[]>(() => {
    const known = kinds.value.filter(kind => !hiddenInIdeas(kind) && (counts.value[kind.name] || kind.name === pickedKind.value))
      .map(kind => ({ key: `k:${kind.name}`, label: kind.label, count: counts.value[kind.name] ?? 0 }))
    const unknown = Object.keys(counts.value).filter(name => !kinds.value.some(kind => kind.name === name))
      .sort().map(name => ({ key: `k:${name}`, label: name, count: counts.value[name]! }))
    return [...known, ...unknown]
  })
  const themeEntries = computed<RailEntry[]>(() => themes.value.map(theme => ({ key: `t:${theme.id}`, label: theme.title, count: members.value[theme.id]?.length ?? 0 })))
  const currentKey = computed(() => (route.query.check === '1' ? 'check' : scopeKey.value))
  const currentSaved = computed(() => saved.value.find(view => view.scope === currentKey.value && view.groupBy === groupBy.value && view.sort === sort.value)?.id ?? null)

  function select(key: string) {
    scopeKey.value = key
    const { check: _check, ...rest } = route.query
    void router.replace({ query: key === 'check' ? { ...rest, check: '1' } : rest })
  }
  function apply(view: IdeasSavedView) {
    select(view.scope)
    groupBy.value = view.groupBy
    sort.value = view.sort
  }
  function remove(id: string) {
    saved.value = saved.value.filter(view => view.id !== id)
    storeSavedViews(projectId.value, saved.value)
  }

  const pickedKindRecord = computed(() => kinds.value.find(kind => kind.name === pickedKind.value) ?? null)
  const kindViews = computed(() => (pickedKindRecord.value ? switchViews(pickedKindRecord.value, kinds.value, t) : []))
  const viewId = ref('')
  watch(pickedKindRecord, (kind) => {
    viewId.value = kind ? pickView(kind, kinds.value, null, t)?.id ?? '' : ''
  }, { immediate: true })
  const kindView = computed(() => (pickedKindRecord.value ? pickView(pickedKindRecord.value, kinds.value, viewId.value, t) : undefined))

  return {
    notes, titles, status, loadError, load, kinds, kindsStatus, search, groupBy, sort, scope, archived, pickedKind, pickedTheme, pickedKindRecord,
    shown, groups, views, kindEntries, themeEntries, saved, currentKey, currentSaved, select, apply, remove, themes, themesFailed,
    filter, filterText, filterError, removeFilter, kindViews, viewId, kindView, visible,
  }
}
