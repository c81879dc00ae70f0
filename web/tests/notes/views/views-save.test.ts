// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { computed, effectScope, nextTick } from 'vue'
import { useKindViewsDraft } from '../../../app/composables/useKindViewsDraft'
import { useNoteKindsStore } from '../../../app/stores/note-kinds'
import { stopServiceEventStream } from '../../../app/utils/realtime/main-channel'
import { sendViewsChanges } from '../../../app/utils/notes/views-draft'
import type { KindView, NoteKind } from '../../../app/utils/notes/types'
import { closeWindow, localProfile, openWindow, signInActive } from '../../realtime/harness'
import { useReferenceService } from '../../support/devservice'
import { t } from '../translate'

const service = useReferenceService()
const project = 'project-demo-personal'
const barList = (id: string, order: number): KindView => ({ id, name: id, mode: 'list', bar: { order } })
const seededKinds = [
  { name: 'story', label: 'Story', fields: [], views: [barList('stories', 1)] },
  { name: 'place', label: 'Place', fields: [], views: [barList('places', 2)] },
  { name: 'person', label: 'Person', fields: [], views: [barList('people', 3)] },
]

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
  await service.fixture('seed', { kinds: seededKinds.map(kind => ({ projectId: project, ...kind })) })
})
afterEach(() => {
  stopServiceEventStream()
  closeWindow()
})

const storedOrders = (kinds: NoteKind[]) => Object.fromEntries(kinds.filter(kind => kind.views?.length).map(kind => [kind.name, kind.views![0]!.bar?.order]))

describe('saving views that reorder the left bar of other kinds', () => {
  it('keeps the orders a failed update did not send, and sends them with the next save', async () => {
    const store = useNoteKindsStore()
    await store.load(project)
    const scope = effectScope()
    const kinds = computed(() => store.kindsFor(project))
    const kind = computed(() => kinds.value.find(entry => entry.name === 'story')!)
    const draft = scope.run(() => useKindViewsDraft(kind, kinds, t))!
    const save = () => sendViewsChanges((name, changes) => store.update(project, name, changes), 'story', draft.changes())

    draft.reorderBar(['kind:person|people', 'kind:story|stories', 'kind:place|places'])
    expect(draft.changes().others.map(other => other.kind)).toEqual(['person', 'place'])
    await service.fixture('fail', { method: 'PATCH', path: '/api/v1/knowledge/kinds/place', status: 500 })
    await expect(save()).rejects.toBeTruthy()
    await nextTick()
    expect(storedOrders(kinds.value)).toEqual({ story: 2, place: 2, person: 1 })
    expect(draft.changes().others.map(other => other.kind)).toEqual(['place'])
    expect(draft.changed.value).toBe(true)
    expect(draft.barEntries.value.map(entry => entry.id)).toEqual(['kind:person|people', 'kind:story|stories', 'kind:place|places'])

    await save()
    await nextTick()
    expect(storedOrders(kinds.value)).toEqual({ story: 2, place: 3, person: 1 })
    expect(draft.changes().others).toEqual([])
    expect(draft.changed.value).toBe(false)
    scope.stop()
  })
})
