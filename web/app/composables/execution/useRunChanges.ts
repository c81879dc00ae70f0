import { computed, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { isRecord } from '../../utils/execution/task-run'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'

// What a run changed: its change list, loaded when shown, when the run changes and when the user
// asks, and each file's diff fetched once and kept until the list is loaded again.

export const changesFailure = 'Changed files could not be loaded'
export const diffFailure = 'The diff could not be loaded'

export interface ChangedFile {
  path: string
  previousPath: string | null
  status: string
  byAgent: boolean
  changedBeforeRun: boolean
}

export interface ChangedNote {
  noteId: string
  title: string
  kind: string
  version: number | null
  action: string
}

export interface ChangeList {
  available: boolean
  reason: string | null
  source: string | null
  stacks: unknown[]
  files: ChangedFile[]
  notes: ChangedNote[]
}

export type DiffState = { state: 'loading' } | { state: 'loaded', diff: string } | { state: 'failed', error: string }

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

/** The change list as the view reads it; anything it cannot read is left out. */
export function readChangeList(raw: unknown): ChangeList {
  const body = isRecord(raw) ? raw : {}
  const files = (Array.isArray(body.files) ? body.files : []).filter(isRecord).flatMap((file): ChangedFile[] => {
    const path = text(file.path)
    return path ? [{ path, previousPath: text(file.previousPath), status: text(file.status) ?? 'modified', byAgent: file.byAgent === true, changedBeforeRun: file.changedBeforeRun === true }] : []
  })
  const notes = (Array.isArray(body.notes) ? body.notes : []).filter(isRecord).map(note => ({
    noteId: text(note.noteId) ?? '',
    title: text(note.title) ?? text(note.noteId) ?? '',
    kind: text(note.kind) ?? 'note',
    version: typeof note.version === 'number' ? note.version : null,
    action: note.action === 'created' ? 'created' : 'updated',
  }))
  return {
    available: body.available === true,
    reason: text(body.reason),
    source: text(body.source),
    stacks: Array.isArray(body.stacks) ? body.stacks : [],
    files,
    notes,
  }
}

/** The count `loaded` reports: files plus notes when available, else the notes, null when none. */
export function changedCount(list: ChangeList | null): number | null {
  if (!list) return null
  const count = list.available ? list.files.length + list.notes.length : list.notes.length
  return count > 0 ? count : null
}

export function useRunChanges(runId: MaybeRefOrGetter<string | null | undefined>, onLoaded: (count: number | null) => void = () => {}) {
  const list = ref<ChangeList | null>(null)
  const loading = ref(false)
  const error = ref<string | null>(null)
  const diffs = ref(new Map<string, DiffState>())
  let generation = 0

  async function load(): Promise<void> {
    const id = toValue(runId)
    const mine = ++generation
    diffs.value = new Map()
    if (!id) {
      list.value = null
      return
    }
    loading.value = true
    error.value = null
    try {
      const answer = readChangeList(await serviceApi().api(servicePath`/task-executions/${id}/changes`))
      if (mine !== generation) return
      list.value = answer
      onLoaded(changedCount(answer))
    } catch (failure) {
      if (mine === generation) error.value = apiErrorText(failure, changesFailure)
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  function put(path: string, state: DiffState): void {
    const next = new Map(diffs.value)
    next.set(path, state)
    diffs.value = next
  }

  /** Fetches a file's diff unless it is held or on its way; a failed one is fetched again when asked again. */
  async function loadDiff(path: string): Promise<void> {
    const id = toValue(runId)
    const held = diffs.value.get(path)
    if (!id || held?.state === 'loaded' || held?.state === 'loading') return
    const mine = generation
    put(path, { state: 'loading' })
    try {
      const answer = await serviceApi().api<{ diff?: unknown }>(servicePath`/task-executions/${id}/changes/diff`, { query: { path } })
      if (mine === generation) put(path, { state: 'loaded', diff: typeof answer?.diff === 'string' ? answer.diff : '' })
    } catch (failure) {
      if (mine === generation) put(path, { state: 'failed', error: apiErrorText(failure, diffFailure) })
    }
  }

  watch(() => toValue(runId), (now, before) => {
    if (now !== before) list.value = null
    void load()
  }, { immediate: true })

  return { list, loading, error, diffs, load, loadDiff, count: computed(() => changedCount(list.value)) }
}

function nameOf(value: unknown): string | null {
  if (typeof value === 'string') return text(value)
  return isRecord(value) ? text(value.label) ?? text(value.name) : null
}

/** The detected stacks as one line: each label, its frameworks in brackets, and where it lives. */
export function stackSummary(stacks: readonly unknown[], inRoot: (stack: string, root: string) => string): string {
  return stacks.flatMap((stack) => {
    const label = nameOf(stack)
    if (!label) return []
    const frameworks = isRecord(stack) && Array.isArray(stack.frameworks) ? stack.frameworks.map(nameOf).filter((name): name is string => name !== null) : []
    const named = frameworks.length > 0 ? `${label} (${frameworks.join(', ')})` : label
    const root = isRecord(stack) ? text(stack.root) : null
    return [root && root !== '.' ? inRoot(named, root) : named]
  }).join(', ')
}
