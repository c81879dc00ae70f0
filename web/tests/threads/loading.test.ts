// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, describe, expect, it } from 'vitest'
import { watch } from 'vue'
import { useReferenceService } from '../support/devservice'
import { closePanels, emitThreadEvent, eventually, openPanel, seedThreads, sleep, storedMessage } from './panel-harness'

const service = useReferenceService()

afterEach(closePanels)

const numbered = (count: number, make: (n: number) => Record<string, unknown>) => Array.from({ length: count }, (_, i) => make(i + 1))
const minute = (n: number) => new Date(Date.UTC(2026, 2, 1, 10, 0, 0) + n * 60_000).toISOString()

describe('opening a thread against the reference service', () => {
  it('shows a live message that arrives during a delayed snapshot once, after the snapshot', async () => {
    const [thread] = await seedThreads(service, [{
      id: 'thread-1', projectId: 'project-solo',
      messages: [{ id: 'm1', role: 'user', content: 'First', timestamp: minute(1) }, { id: 'm2', role: 'assistant', content: 'Draft answer', timestamp: minute(2) }],
    }])
    const { panel } = await openPanel(service, { sessionId: thread })
    await service.fixture('delay', { ms: 600, method: 'GET', path: `/api/v1/chat/sessions/${thread}/messages` })
    const opening = panel.session.loadResearchSession()
    await eventually(async () => (await service.requests()).some(request => request.path === `/api/v1/chat/sessions/${thread}`), 'the session request')
    await emitThreadEvent(service, 'message', thread!, storedMessage(thread!, 'm2', 'assistant', 'Final answer', minute(2)))
    await emitThreadEvent(service, 'message', thread!, storedMessage(thread!, 'm3', 'user', 'Live', minute(3)))
    await sleep(100)
    expect(panel.conversation.messages.value).toEqual([])
    await opening
    expect(panel.conversation.messages.value.map(message => `${message.id}:${message.content}`)).toEqual(['m1:First', 'm2:Final answer', 'm3:Live'])
    expect(panel.state.loading.value).toBe(false)
    expect(panel.state.error.value).toBeNull()
  })

  it('keeps a live message that arrived during a load that failed, and shows the failure with Retry', async () => {
    const [thread] = await seedThreads(service, [{ id: 'thread-1', projectId: 'project-solo', messages: [{ id: 'm1', role: 'user', content: 'Stored', timestamp: minute(1) }] }])
    const { panel } = await openPanel(service, { sessionId: thread })
    const path = `/api/v1/chat/sessions/${thread}/messages`
    await service.fixture('delay', { ms: 400, method: 'GET', path })
    await service.fixture('fail', { status: 503, body: { error: 'Service busy' }, method: 'GET', path, count: 4 })
    const opening = panel.session.loadResearchSession()
    await eventually(async () => (await service.requests()).some(request => request.path === `/api/v1/chat/sessions/${thread}`), 'the session request')
    await emitThreadEvent(service, 'message', thread!, storedMessage(thread!, 'm2', 'assistant', 'Live', minute(2)))
    await opening
    expect(panel.state.error.value).toBe('Service busy')
    expect(panel.conversation.messages.value.map(message => message.id)).toEqual(['m2'])
    const attempts = (await service.requests()).filter(request => request.path === path).length
    expect(attempts).toBe(4)
    await panel.state.retryAction.value!()
    expect(panel.conversation.messages.value.map(message => message.id)).toEqual(['m1'])
  })

  it('drops the results of a thread that was left while its messages loaded', async () => {
    const [first, second] = await seedThreads(service, [
      { id: 'thread-a', projectId: 'project-solo', messages: [{ id: 'a1', role: 'user', content: 'About A', timestamp: minute(1) }], researchEvents: [{ type: 'run.started' }] },
      { id: 'thread-b', projectId: 'project-solo', messages: [{ id: 'b1', role: 'user', content: 'About B', timestamp: minute(1) }] },
    ])
    const { panel, requested } = await openPanel(service, { sessionId: first })
    await service.fixture('delay', { ms: 500, method: 'GET', path: `/api/v1/chat/sessions/${first}/messages` })
    await service.fixture('delay', { ms: 500, method: 'GET', path: `/api/v1/chat/sessions/${first}/research-events` })
    const shownThreads = new Set<string>()
    watch(panel.conversation.messages, messages => messages.forEach(message => shownThreads.add(message.content)), { flush: 'sync' })
    const opening = panel.session.loadResearchSession()
    await eventually(async () => (await service.requests()).some(request => request.path === `/api/v1/chat/sessions/${first}`), 'the session request')
    await sleep(50)
    requested.value = second!
    panel.state.sessionId.value = second!
    await opening
    await panel.session.loadResearchSession()
    await sleep(600)
    expect([...shownThreads]).toEqual(['About B'])
    expect(panel.eventHistory.events.value).toEqual([])
    expect(panel.conversation.loadedSessionId.value).toBe(second)
    expect(panel.state.error.value).toBeNull()
  })

  it('pages 250 stored messages back from the newest, each once and in order', async () => {
    const [thread] = await seedThreads(service, [{
      id: 'thread-long', projectId: 'project-solo',
      messages: numbered(250, n => ({ id: `m${n}`, role: n % 2 ? 'user' : 'assistant', content: `message ${n}`, timestamp: minute(n) })),
    }])
    const { panel } = await openPanel(service, { sessionId: thread })
    await panel.session.loadResearchSession()
    const ids = () => panel.conversation.messages.value.map(message => message.id)
    expect(ids()).toEqual(numbered(100, n => ({ id: `m${n + 150}` })).map(entry => entry.id))
    expect(panel.conversation.hasMoreMessages.value).toBe(true)
    await panel.conversation.loadOlderMessages(thread!)
    expect(ids().length).toBe(200)
    expect(panel.conversation.hasMoreMessages.value).toBe(true)
    await panel.conversation.loadOlderMessages(thread!)
    expect(ids()).toEqual(numbered(250, n => ({ id: `m${n}` })).map(entry => entry.id))
    expect(panel.conversation.hasMoreMessages.value).toBe(false)
    await panel.conversation.loadOlderMessages(thread!)
    const offsets = (await service.requests()).filter(request => request.path === `/api/v1/chat/sessions/${thread}/messages`).map(request => (request.query as Record<string, string>).offset)
    expect(offsets).toEqual(['0', '100', '200'])
  })

  it('can page back again after a refresh of the snapshot dropped an older page on its way', async () => {
    const [thread] = await seedThreads(service, [{
      id: 'thread-long', projectId: 'project-solo',
      messages: numbered(250, n => ({ id: `m${n}`, role: n % 2 ? 'user' : 'assistant', content: `message ${n}`, timestamp: minute(n) })),
    }])
    const { panel } = await openPanel(service, { sessionId: thread })
    await panel.session.loadResearchSession()
    const path = `/api/v1/chat/sessions/${thread}/messages`
    await service.fixture('delay', { ms: 300, method: 'GET', path, count: 2 })
    const older = panel.conversation.loadOlderMessages(thread!)
    await sleep(50)
    await panel.conversation.loadSnapshot(thread!)
    await older
    expect(panel.conversation.messages.value).toHaveLength(100)
    expect(panel.conversation.loadingOlderMessages.value).toBe(false)
    await panel.conversation.loadOlderMessages(thread!)
    expect(panel.conversation.messages.value).toHaveLength(200)
  })

  it('fetches older messages again from the new count when a page adds nothing, and fails when the count cannot grow', async () => {
    const seedLong = (count: number) => seedThreads(service, [{
      id: 'thread-long', projectId: 'project-solo',
      messages: numbered(count, n => ({ id: `m${n}`, role: n % 2 ? 'user' : 'assistant', content: `message ${n}`, timestamp: minute(n) })),
    }])
    const [thread] = await seedLong(250)
    const { panel } = await openPanel(service, { sessionId: thread })
    await panel.session.loadResearchSession()
    // The service gains 100 newer messages the panel never hears of: its next older page holds only known ones.
    await seedLong(350)
    const path = `/api/v1/chat/sessions/${thread}/messages`
    await service.fixture('delay', { ms: 300, method: 'GET', path })
    const older = panel.conversation.loadOlderMessages(thread!)
    await emitThreadEvent(service, 'message', thread!, storedMessage(thread!, 'live-1', 'user', 'live', minute(400)))
    await older
    const offsets = (await service.requests()).filter(request => request.path === path).map(request => (request.query as Record<string, string>).offset)
    expect(offsets).toEqual(['0', '100', '101'])
    expect(panel.conversation.messages.value[0]!.id).toBe('m150')

    // Two more unseen newer messages shift the next older page onto exactly the messages held.
    await seedLong(352)
    await expect(panel.conversation.loadOlderMessages(thread!)).rejects.toThrow('Research session history pagination did not make progress')
    expect(panel.conversation.loadingOlderMessages.value).toBe(false)
  })

  it('fails on a stalled event cursor with the pagination sentence', async () => {
    const [thread] = await seedThreads(service, [{
      id: 'thread-events', projectId: 'project-solo', researchEvents: numbered(250, () => ({ type: 'agent.text' })),
    }])
    const { panel } = await openPanel(service, { sessionId: thread })
    await service.fixture('research-event-cursors', { sessionId: thread, nextCursors: [100, 100] })
    await panel.session.loadResearchSession()
    expect(panel.state.error.value).toBe('Research event history pagination did not make progress')
    const queries = (await service.requests()).filter(request => request.path === `/api/v1/chat/sessions/${thread}/research-events`).map(request => request.query)
    expect(queries).toEqual([{ afterSequence: '0', limit: '100' }, { afterSequence: '100', limit: '100' }])
    panel.state.retryAction.value!()
    await eventually(() => panel.eventHistory.events.value.length === 250, 'the events after Retry')
    expect(panel.eventHistory.events.value.map(event => event.sequence)).toEqual(numbered(250, n => ({ n })).map(entry => entry.n))
  })
})
