import { defineStore } from 'pinia'
import { useServiceEventStream, type ServiceEvent } from '../composables/useServiceEventStream'
import { profileScopedState } from '../utils/profile-scoped-state'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import type { ServiceRequestOptions } from '../utils/service-request'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import type { Note, NoteUse } from '../utils/notes/types'

// The notes of the active service profile: one listed page, the picked note, and the optimistic
// writes the note pages share. Whole projects are read with `fetchAllEntries`.

export interface KnowledgePagination {
  page: number
  pageSize: number
  total: number
  totalPages: number
}

export interface KnowledgeFilter {
  projectId?: string
  category?: string
  tags?: string[]
  isActive?: boolean
  page?: number
  pageSize?: number
  [key: string]: unknown
}

export interface NoteInput {
  projectId: string
  title: string
  content: string
  kind?: string
  fields?: Note['fields']
  source?: string
  taskId?: string
  tags?: string[]
  category?: string
}

interface NotePage {
  entries?: Note[]
  page?: number
  pageSize?: number
  total?: number
  totalPages?: number
}

const allPageSize = 100
// Pages of one reading in flight at once: below the browser's six connections to one address.
export const pagesAskedTogether = 4

function statusOf(error: unknown): number | undefined {
  const candidate = error as { statusCode?: unknown, status?: unknown, response?: { status?: unknown } } | null
  const status = candidate?.statusCode ?? candidate?.status ?? candidate?.response?.status
  return typeof status === 'number' ? status : undefined
}

function queryOf(filter: KnowledgeFilter = {}): Record<string, unknown> {
  const query: Record<string, unknown> = {}
  for (const [key, value] of Object.entries(filter)) {
    if (value === undefined || value === null) continue
    if (key === 'tags' && Array.isArray(value)) query.tags = value.join(',')
    else if (typeof value === 'boolean') query[key] = String(value)
    else query[key] = value
  }
  return query
}

/** How many pages a project's notes take: the answer's `totalPages`, else its total (or what was read) over 100. */
export function pageCountOf(answer: NotePage, collected: number): number {
  if (typeof answer.totalPages === 'number') return answer.totalPages
  return Math.ceil((typeof answer.total === 'number' ? answer.total : collected) / allPageSize)
}

export const useKnowledgeStore = defineStore('knowledge', () => {
  const entries = profileScopedState<Note[]>('knowledge', 'entries', () => [])
  const selectedEntry = profileScopedState<Note | null>('knowledge', 'selected-entry', () => null)
  const loading = profileScopedState('knowledge', 'loading', () => false)
  const error = profileScopedState<string | null>('knowledge', 'error', () => null)
  const pagination = profileScopedState<KnowledgePagination>('knowledge', 'pagination', () => ({ page: 1, pageSize: 20, total: 0, totalPages: 0 }))
  let subscriptions: Array<() => void> = []
  let generation = 0
  let eventLoad: Promise<void> | null = null
  let eventLoadQueued = false

  function request<T>(path: string, options?: ServiceRequestOptions): Promise<T> {
    return serviceApi().api<T>(path, options)
  }

  async function fetchEntries(filter?: KnowledgeFilter): Promise<void> {
    loading.value = true
    const current = ++generation
    try {
      const answer = await request<NotePage>('/knowledge', { query: queryOf(filter) })
      if (current !== generation) return
      entries.value = Array.isArray(answer?.entries) ? answer.entries : []
      pagination.value = {
        page: answer?.page ?? 1,
        pageSize: answer?.pageSize ?? 20,
        total: answer?.total ?? 0,
        totalPages: answer?.totalPages ?? 0,
      }
      error.value = null
    } catch (failure) {
      if (current !== generation) return
      error.value = 'Failed to fetch knowledge entries'
      reportUiDiagnostic('browser', failure, { operation: 'knowledge_entries_fetch' })
    } finally {
      if (current === generation) loading.value = false
    }
  }

  // A burst of events gives one running load and at most one queued after it.
  function reloadForEvent(): Promise<void> {
    if (eventLoad) {
      eventLoadQueued = true
      return eventLoad
    }
    eventLoad = (async () => {
      do {
        eventLoadQueued = false
        await fetchEntries()
      } while (eventLoadQueued)
      eventLoad = null
    })()
    return eventLoad
  }

  /**
   * Every page of a project's notes; `signal` stops the reading between or during pages. Once an
   * answer tells how many pages there are, the next few are asked for together; answers are still
   * taken in page order, with the same stop rules as one request after another, and pages asked
   * for beyond where the reading stops are cancelled.
   */
  async function fetchAllEntries(projectId: string, active = true, extra: Record<string, unknown> = {}, signal?: AbortSignal): Promise<Note[]> {
    const leftOver = new AbortController()
    const pageSignal = signal ? AbortSignal.any([signal, leftOver.signal]) : leftOver.signal
    const asked = new Map<number, Promise<NotePage>>()
    const askUpTo = (last: number) => {
      for (let page = asked.size + 1; page <= last; page += 1) {
        const answer = request<NotePage>('/knowledge', {
          query: { ...extra, projectId, isActive: String(active), page, pageSize: String(allPageSize) },
          signal: pageSignal,
        })
        // A page that is never taken (the reading stopped or failed first) fails unobserved.
        answer.catch(() => undefined)
        asked.set(page, answer)
      }
    }
    const all: Note[] = []
    try {
      askUpTo(1)
      for (let page = 1; ; page += 1) {
        const answer = await asked.get(page)!
        const list = Array.isArray(answer?.entries) ? answer.entries : []
        for (const note of list) all.push(note)
        const pages = pageCountOf(answer ?? {}, all.length)
        if (list.length === 0 || page >= pages) return all
        askUpTo(Math.min(pages, page + pagesAskedTogether))
      }
    } finally {
      leftOver.abort()
    }
  }

  async function fetchEntryDetails(id: string): Promise<Note> {
    return request<Note>(servicePath`/knowledge/${id}`)
  }

  async function fetchEntry(id: string): Promise<Note | null> {
    try {
      const note = await fetchEntryDetails(id)
      selectedEntry.value = note
      return note
    } catch (failure) {
      if (statusOf(failure) === 404) return null
      reportUiDiagnostic('browser', failure, { operation: 'knowledge_entry_fetch' })
      throw failure
    }
  }

  async function createEntry(input: NoteInput): Promise<Note> {
    const now = new Date().toISOString()
    const local: Note = {
      id: `temp-${Date.now()}`,
      projectId: input.projectId,
      taskId: input.taskId ?? null,
      title: input.title,
      content: input.content,
      category: input.category ?? input.kind ?? 'general',
      ...(input.kind ? { kind: input.kind, fields: input.fields ?? {} } : {}),
      tags: input.tags ?? [],
      source: input.source ?? 'manual',
      version: 1,
      isActive: true,
      createdAt: now,
      updatedAt: now,
    }
    entries.value = [local, ...entries.value]
    try {
      const stored = await request<Note>('/knowledge', { method: 'POST', body: { ...input } })
      entries.value = entries.value.map(entry => (entry === local || entry.id === local.id ? stored : entry))
      return stored
    } catch (failure) {
      entries.value = entries.value.filter(entry => entry.id !== local.id)
      error.value = 'Failed to create knowledge entry'
      reportUiDiagnostic('browser', failure, { operation: 'knowledge_entry_create', projectId: input.projectId })
      throw failure
    }
  }

  async function updateEntry(id: string, changes: Partial<Note>): Promise<Note> {
    const index = entries.value.findIndex(entry => entry.id === id)
    const previous = index >= 0 ? entries.value[index]! : undefined
    if (previous) {
      const next = entries.value.slice()
      next[index] = { ...previous, ...changes, updatedAt: new Date().toISOString() }
      entries.value = next
    }
    try {
      const stored = await request<Note>(servicePath`/knowledge/${id}`, { method: 'PATCH', body: { ...changes } })
      const at = entries.value.findIndex(entry => entry.id === id)
      if (at >= 0) {
        const next = entries.value.slice()
        next[at] = stored
        entries.value = next
      }
      if (selectedEntry.value?.id === id) selectedEntry.value = stored
      return stored
    } catch (failure) {
      if (previous) {
        const at = entries.value.findIndex(entry => entry.id === id)
        if (at >= 0) {
          const next = entries.value.slice()
          next[at] = previous
          entries.value = next
        }
      }
      error.value = 'Failed to update knowledge entry'
      reportUiDiagnostic('browser', failure, { operation: 'knowledge_entry_update' })
      throw failure
    }
  }

  async function deleteEntry(id: string): Promise<void> {
    const removed = entries.value.find(entry => entry.id === id)
    entries.value = entries.value.filter(entry => entry.id !== id)
    try {
      await request(servicePath`/knowledge/${id}`, { method: 'DELETE' })
      if (selectedEntry.value?.id === id) selectedEntry.value = null
    } catch (failure) {
      if (removed) entries.value = [...entries.value, removed]
      error.value = 'Failed to delete knowledge entry'
      reportUiDiagnostic('browser', failure, { operation: 'knowledge_entry_delete' })
      throw failure
    }
  }

  async function fetchUses(noteId: string, projectId: string): Promise<{ uses: NoteUse[] }> {
    try {
      return await request<{ uses: NoteUse[] }>(servicePath`/knowledge/usage/${noteId}`, { query: { projectId } })
    } catch (failure) {
      reportUiDiagnostic('browser', failure, { operation: 'note_uses_load' })
      throw failure
    }
  }

  function onDeleted(event: ServiceEvent): void {
    const id = (event.data as { entryId?: unknown } | null)?.entryId
    if (typeof id === 'string') entries.value = entries.value.filter(entry => entry.id !== id)
  }

  function setupSSE(): void {
    if (subscriptions.length > 0) return
    const channel = useServiceEventStream()
    if (!channel.isConnected.value) void channel.connect()
    subscriptions = [
      channel.onEvent('knowledge:updated', () => void reloadForEvent()),
      channel.onEvent('knowledge:deleted', onDeleted),
    ]
  }

  function stopSSE(): void {
    subscriptions.splice(0).forEach(remove => remove())
  }

  return {
    entries, selectedEntry, loading, error, pagination,
    fetchEntries, fetchAllEntries, fetchEntry, fetchEntryDetails, createEntry, updateEntry, deleteEntry, fetchUses, setupSSE, stopSSE,
  }
})
