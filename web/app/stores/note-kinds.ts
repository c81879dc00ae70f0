import { defineStore } from 'pinia'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import { profileScopedState } from '../utils/profile-scoped-state'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import type { KindTemplate, NoteKind } from '../utils/notes/types'

// The note kinds of each project of the active service profile, and the kind templates.

export type KindChanges = Partial<Omit<NoteKind, 'name' | 'builtIn'>> & { renames?: Array<{ from: string, to: string }> }

export const useNoteKindsStore = defineStore('note-kinds', () => {
  const byProject = profileScopedState<Record<string, NoteKind[]>>('note-kinds', 'by-project', () => ({}))
  const templates = profileScopedState<KindTemplate[]>('note-kinds', 'templates', () => [])
  let listening = false

  function kindsFor(projectId: string): NoteKind[] {
    return byProject.value[projectId] ?? []
  }

  async function load(projectId: string): Promise<NoteKind[]> {
    const answer = await serviceApi().api<{ kinds?: NoteKind[] }>('/knowledge/kinds', { query: { projectId } })
    const kinds = Array.isArray(answer?.kinds) ? answer.kinds : []
    byProject.value = { ...byProject.value, [projectId]: kinds }
    return kinds
  }

  async function loadTemplates(): Promise<KindTemplate[]> {
    if (templates.value.length > 0) return templates.value
    const answer = await serviceApi().api<{ templates?: KindTemplate[] }>('/knowledge/kinds/templates')
    templates.value = Array.isArray(answer?.templates) ? answer.templates : []
    return templates.value
  }

  async function thenReload<T>(projectId: string, call: Promise<T>): Promise<T> {
    const answer = await call
    await load(projectId)
    return answer
  }

  function create(projectId: string, body: Pick<NoteKind, 'name' | 'label' | 'fields'>): Promise<NoteKind> {
    return thenReload(projectId, serviceApi().api<NoteKind>('/knowledge/kinds', { method: 'POST', body: { projectId, ...body } }))
  }

  function update(projectId: string, name: string, changes: KindChanges): Promise<NoteKind> {
    return thenReload(projectId, serviceApi().api<NoteKind>(servicePath`/knowledge/kinds/${name}`, { method: 'PATCH', body: { projectId, ...changes } }))
  }

  function remove(projectId: string, name: string): Promise<unknown> {
    return thenReload(projectId, serviceApi().api(servicePath`/knowledge/kinds/${name}`, { method: 'DELETE', query: { projectId } }))
  }

  function applyTemplate(projectId: string, name: string): Promise<{ added: string[] }> {
    return thenReload(projectId, serviceApi().api<{ added: string[] }>(servicePath`/knowledge/kinds/templates/${name}`, { method: 'POST', body: { projectId } }))
  }

  function listen(): void {
    if (listening) return
    listening = true
    const channel = useServiceEventStream()
    if (!channel.isConnected.value) void channel.connect()
    channel.onEvent<{ projectId?: unknown }>('knowledge:kinds-changed', (event) => {
      const projectId = event.data?.projectId
      if (typeof projectId !== 'string' || !(projectId in byProject.value)) return
      load(projectId).catch(error => reportUiDiagnostic('browser', error, { operation: 'note_kinds_reload' }))
    })
  }

  return { byProject, templates, kindsFor, load, loadTemplates, create, update, remove, applyTemplate, listen }
})
