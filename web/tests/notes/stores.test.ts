// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, ref } from 'vue'
import { useProjectNotes } from '../../app/composables/useProjectNotes'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { pageCountOf, pagesAskedTogether, useKnowledgeStore } from '../../app/stores/knowledge'
import { useNoteKindsStore } from '../../app/stores/note-kinds'
import { useProjectLinksStore } from '../../app/stores/project-links'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { serviceApi } from '../../app/utils/service-api'
import type { Note } from '../../app/utils/notes/types'
import { closeWindow, emitEvent, eventually, localProfile, openWindow, realtimeLog, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
const project = 'project-demo-personal'

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => {
  stopServiceEventStream()
  closeWindow()
})

const noteReads = async () => (await service.requests()).filter(request => request.method === 'GET' && request.path === '/api/v1/knowledge')

describe('reading every note of a project', () => {
  it.each([
    ['total pages given', { totalPages: 1, total: 100 }, 100, 1],
    ['no total pages, total 100', { total: 100 }, 100, 1],
    ['neither, 100 read', {}, 100, 1],
    ['neither, 250 read', {}, 250, 3],
    ['total 0', { total: 0 }, 0, 0],
  ])('counts pages when %s', (_name, answer, collected, pages) => {
    expect(pageCountOf(answer, collected)).toBe(pages)
  })

  it.each([[100, 1], [250, 3]])('reads %i notes in %i requests of 100', async (count, requests) => {
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count })
    await service.fixture('requests', undefined, 'DELETE')
    const notes = await useKnowledgeStore().fetchAllEntries(project)
    expect(notes).toHaveLength(count)
    expect(new Set(notes.map(note => note.id)).size).toBe(count)
    const reads = await noteReads()
    expect(reads).toHaveLength(requests)
    expect(reads.map(read => read.query)).toEqual(Array.from({ length: requests }, (_, index) => ({
      projectId: project, isActive: 'true', page: String(index + 1), pageSize: '100',
    })))
  })
})

describe('stopping a read of every note', () => {
  const loaderReads = async () => (await noteReads()).filter(read => read.query.kind === undefined)

  it('reads no further page once the reading scope has ended', async () => {
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count: 1000 })
    await service.fixture('requests', undefined, 'DELETE')
    const scope = effectScope()
    scope.run(() => useProjectNotes(ref(project)))
    await eventually(async () => (await loaderReads()).length >= 1, 'the first page read')
    scope.stop()
    // At most the pages asked for together before the end may still arrive.
    const readAtEnd = (await loaderReads()).length
    // Ten pages read after the end: a read left running would go on beside them.
    expect(await useKnowledgeStore().fetchAllEntries(project, true, { kind: 'note' })).toHaveLength(1000)
    expect((await loaderReads()).length).toBeLessThanOrEqual(readAtEnd + pagesAskedTogether)
  })

  it('lets go of the notes it read when its scope ends', async () => {
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count: 3 })
    const scope = effectScope()
    const notes = scope.run(() => useProjectNotes(ref(project)))!
    await eventually(() => notes.status.value === 'ready', 'the read')
    expect(notes.notes.value).toHaveLength(3)
    scope.stop()
    expect(notes.notes.value).toEqual([])
  })

  it('drops the running read when a newer one starts', async () => {
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count: 1000 })
    await service.fixture('requests', undefined, 'DELETE')
    const scope = effectScope()
    const notes = scope.run(() => useProjectNotes(ref(project)))!
    await eventually(async () => (await loaderReads()).length >= 1, 'the first page read')
    void notes.load()
    const readAtRestart = (await loaderReads()).length
    await eventually(() => notes.status.value === 'ready', 'the newer read')
    expect(notes.notes.value).toHaveLength(1000)
    // The ten pages of the newer read, and at most the pages the older had asked for together.
    expect((await loaderReads()).length).toBeLessThanOrEqual(readAtRestart + 10 + pagesAskedTogether)
    scope.stop()
  })
})

describe('optimistic writes', () => {
  it('leaves the list exactly as it was after a failed create, change or delete', async () => {
    const store = useKnowledgeStore()
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count: 3 })
    await store.fetchEntries({ projectId: project })
    const before = JSON.parse(JSON.stringify(store.entries))
    await service.fixture('fail', { method: 'POST', path: '/api/v1/knowledge', status: 500 })
    await expect(store.createEntry({ projectId: project, title: 'New', content: '', kind: 'note' })).rejects.toBeTruthy()
    expect(store.entries).toEqual(before)
    expect(store.error).toBe('Failed to create knowledge entry')
    const id = before[1]!.id
    await service.fixture('fail', { method: 'PATCH', path: `/api/v1/knowledge/${id}`, status: 500 })
    await expect(store.updateEntry(id, { title: 'Changed' })).rejects.toBeTruthy()
    expect(store.entries).toEqual(before)
    await service.fixture('fail', { method: 'DELETE', path: `/api/v1/knowledge/${id}`, status: 500 })
    await expect(store.deleteEntry(id)).rejects.toBeTruthy()
    expect(store.entries.map(note => note.id).sort()).toEqual(before.map((note: { id: string }) => note.id).sort())
  })

  it('puts the stored note in place of the local copy and answers null for a note that does not exist', async () => {
    const store = useKnowledgeStore()
    const made = await store.createEntry({ projectId: project, title: 'Made', content: 'x', kind: 'note' })
    expect(store.entries[0]).toEqual(made)
    expect(made.id.startsWith('temp-')).toBe(false)
    expect(await store.fetchEntry('no-such-note')).toBeNull()
    const changed = await store.updateEntry(made.id, { title: 'Remade' })
    expect([changed.title, changed.version]).toEqual(['Remade', 2])
  })
})

describe('the project notes composable', () => {
  it('reloads once for ten events within 400 ms', async () => {
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count: 2 })
    const scope = effectScope()
    const notes = scope.run(() => useProjectNotes(ref(project)))!
    await eventually(() => notes.status.value === 'ready', 'the first load')
    const channel = useServiceEventStream()
    await eventually(() => channel.isConnected.value, 'the channel')
    await eventually(async () => (await realtimeLog(service)).subscriptions.some(entry => entry.types.includes('knowledge:updated')), 'the subscription')
    await service.fixture('requests', undefined, 'DELETE')
    for (let index = 0; index < 10; index += 1) await emitEvent(service, 'knowledge:updated', { projectId: project, entryId: 'x' })
    await emitEvent(service, 'knowledge:updated', { projectId: 'another-project', entryId: 'y' })
    await new Promise(resolve => setTimeout(resolve, 900))
    expect(await noteReads()).toHaveLength(1)
    scope.stop()
  })
})

describe('kinds and links', () => {
  it('moves the values of a renamed field and reloads the kinds after each change', async () => {
    const kinds = useNoteKindsStore()
    const knowledge = useKnowledgeStore()
    await kinds.create(project, { name: 'person', label: 'Person', fields: [{ key: 'born', label: 'Born', type: 'year' }] })
    expect(kinds.kindsFor(project).map(kind => kind.name)).toContain('person')
    const note = await knowledge.createEntry({ projectId: project, title: 'Ada', content: '', kind: 'person', fields: { born: 1815 } })
    await kinds.update(project, 'person', { fields: [{ key: 'birth', label: 'Born', type: 'year' }], renames: [{ from: 'born', to: 'birth' }] })
    expect((await knowledge.fetchEntryDetails(note.id)).fields).toEqual({ birth: 1815 })
    expect(kinds.kindsFor(project).find(kind => kind.name === 'person')?.fields[0]?.key).toBe('birth')
    const templates = await kinds.loadTemplates()
    expect(templates.map(template => template.name)).toEqual(['story', 'startup', 'software'])
  })

  it('raises the project counter only after a link was stored', async () => {
    const knowledge = useKnowledgeStore()
    const links = useProjectLinksStore()
    const a = await knowledge.createEntry({ projectId: project, title: 'A', content: '', kind: 'note' })
    const theme = await knowledge.createEntry({ projectId: project, title: 'T', content: '', kind: 'theme' })
    await expect(links.link(project, { type: 'note', id: a.id }, { type: 'note', id: a.id }, 'mentions')).rejects.toBeTruthy()
    expect(links.changes[project]).toBeUndefined()
    await links.link(project, { type: 'note', id: a.id }, { type: 'note', id: theme.id }, 'part_of')
    expect(links.changes[project]).toBe(1)
    expect(await links.themeMembers(project, [theme.id])).toEqual({ [theme.id]: [a.id] })
    expect(await links.themeMembers(project, [])).toEqual({})
    const [stored] = await links.linksOf(project, 'note', a.id)
    await links.unlink(project, stored!.id)
    expect(links.changes[project]).toBe(2)
  })
})

// Kept last: the page held back here is answered by the service only long after this file's reads.
describe('asking for pages together', () => {
  const holdPage = async (page: number, ms: number) => {
    for (let before = 1; before < page; before += 1) await service.fixture('delay', { method: 'GET', path: '/api/v1/knowledge', ms: 0, count: 1 })
    await service.fixture('delay', { method: 'GET', path: '/api/v1/knowledge', ms, count: 1 })
  }

  it('takes the answers in page order even when a later page answers first', async () => {
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count: 1000 })
    const pageAfterPage: string[] = []
    for (let page = 1; page <= 10; page += 1) {
      const answer = await serviceApi().api<{ entries: Note[] }>('/knowledge', { query: { projectId: project, isActive: 'true', page, pageSize: '100' } })
      pageAfterPage.push(...answer.entries.map(note => note.id))
    }
    await holdPage(2, 300)
    expect((await useKnowledgeStore().fetchAllEntries(project)).map(note => note.id)).toEqual(pageAfterPage)
  })

  it('asks for the next few pages while an earlier one is still unanswered, and no further', async () => {
    await service.fixture('notes-bulk', { projectId: project, kind: 'note', count: 1000 })
    await service.fixture('requests', undefined, 'DELETE')
    await holdPage(2, 30_000)
    const stop = new AbortController()
    const reading = useKnowledgeStore().fetchAllEntries(project, true, {}, stop.signal)
    // Page 1, then the pages asked for beside the held page 2; the next only once page 2 is taken.
    const beside = [1, ...Array.from({ length: pagesAskedTogether - 1 }, (_, index) => index + 3)]
    const answered = await eventually(async () => {
      const pages = new Set((await noteReads()).map(read => Number(read.query.page)))
      return beside.every(page => pages.has(page)) && pages
    }, 'the pages beside the held one')
    expect(answered.has(2)).toBe(false)
    expect(answered.has(pagesAskedTogether + 2)).toBe(false)
    stop.abort()
    await expect(reading).rejects.toThrow()
  })
})
