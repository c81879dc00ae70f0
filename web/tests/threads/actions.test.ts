// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, describe, expect, it } from 'vitest'
import { ResearchContextChangedError } from '../../app/utils/research/errors'
import { runStatusCacheKey } from '../../app/utils/research/run-status-cache'
import { useReferenceService } from '../support/devservice'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import {
  closePanels, emitThreadEvent, eventually, openPanel, remoteProfileId, seedThreads, sleep, soloProject, storedMessage, storeSession,
  type OpenedPanel,
} from './panel-harness'

const service = useReferenceService()

afterEach(closePanels)

const chatBodies = async () => (await service.requests())
  .filter(request => request.method === 'POST' && /research(\/|-)chat$/.test(request.path))
  .map(request => request.body as Record<string, unknown>)
const at = (minute: number) => new Date(Date.UTC(2026, 2, 1, 10, minute)).toISOString()
const conversation = [
  { id: 'u1', role: 'user', content: 'First question', timestamp: at(1) },
  { id: 'a1', role: 'assistant', content: 'First answer', timestamp: at(2) },
  { id: 'u2', role: 'user', content: 'Second question', timestamp: at(3) },
  { id: 'a2', role: 'assistant', content: 'Second answer', timestamp: at(4) },
]

async function openedThread(messages: Array<Record<string, unknown>> = conversation, extra: Record<string, unknown> = {}) {
  const [thread] = await seedThreads(service, [{ id: 'thread-1', projectId: soloProject, messages, ...extra }])
  const opened = await openPanel(service, { sessionId: thread })
  await opened.panel.session.loadResearchSession()
  return { ...opened, thread: thread! }
}

const shown = (panel: Awaited<ReturnType<typeof openedThread>>['panel']) => panel.conversation.messages.value.map(message => `${message.role}:${message.content}`)

describe('message actions', () => {
  it('regenerates the latest answer only, sending its question with regenerate', async () => {
    await service.fixture('agent', { chunks: ['New ', 'answer'], delayMs: 5 })
    const { panel } = await openedThread()
    const [, first, , latest] = panel.conversation.messages.value
    expect(panel.actions.isLatestAssistantMessage(first!)).toBe(false)
    await panel.actions.regenerateMessage(first!)
    expect(await chatBodies()).toHaveLength(0)
    // The old answer goes at once, before the new one can stream in.
    const regenerating = panel.actions.regenerateMessage(latest!)
    expect(shown(panel)).toEqual(['user:First question', 'assistant:First answer', 'user:Second question'])
    await regenerating
    const [body] = await chatBodies()
    expect(body).toMatchObject({ userMessage: 'Second question', regenerate: true, sessionId: 'thread-1', lastMessageId: 'u2' })
    expect(body).not.toHaveProperty('editMessageId')
    await eventually(() => !panel.state.researchRunActive.value, 'the new answer')
    expect(shown(panel)).toEqual(['user:First question', 'assistant:First answer', 'user:Second question', 'assistant:New answer'])
  })

  it('edits a stored question: the list is cut there and the text sent as an edit', async () => {
    await service.fixture('agent', { chunks: ['Edited ', 'answer'], delayMs: 5 })
    const { panel } = await openedThread()
    const [question] = panel.conversation.messages.value
    panel.actions.startEditingMessage(question!)
    expect(panel.actions.editingMessageId.value).toBe('u1')
    const sending = panel.actions.regenerateUserMessage(question!, '  Better question ')
    expect(panel.actions.editingMessageId.value).toBeNull()
    expect(shown(panel)).toEqual(['user:Better question'])
    await sending
    expect((await chatBodies())[0]).toMatchObject({ userMessage: 'Better question', editMessageId: 'u1', lastMessageId: 'u1' })
    await eventually(() => !panel.state.researchRunActive.value, 'the answer')
    expect(shown(panel)).toEqual(['user:Better question', 'assistant:Edited answer'])
  })

  it('deletes a message on the service and from the conversation, and shows a failed delete', async () => {
    const { panel } = await openedThread()
    await panel.actions.deleteMessage(panel.conversation.messages.value[1]!)
    expect(shown(panel)).toEqual(['user:First question', 'user:Second question', 'assistant:Second answer'])
    const requests = await service.requests()
    expect(requests.some(request => request.method === 'DELETE' && request.path === '/api/v1/chat/sessions/thread-1/messages/a1/research-delete')).toBe(true)
    await service.fixture('fail', { status: 500, method: 'DELETE', path: '/api/v1/chat/sessions/thread-1/messages/a2/research-delete' })
    await panel.actions.deleteMessage(panel.conversation.messages.value[2]!)
    expect(panel.state.error.value).toBe('Unable to delete research message')
    expect(shown(panel)).toHaveLength(3)
  })

  it('refuses actions while an answer is on its way, and editing and deleting while stopping', async () => {
    await service.fixture('agent', { outcome: 'hold', delayMs: 10 })
    const { panel } = await openedThread()
    await panel.session.generateResponse('Keep working')
    const [question, , , latest] = panel.conversation.messages.value
    await panel.actions.regenerateMessage(latest!)
    await panel.actions.deleteMessage(latest!)
    await panel.actions.sendAnswer('Not now')
    panel.actions.startEditingMessage(question!)
    expect(panel.actions.editingMessageId.value).toBeNull()
    panel.state.loading.value = false
    panel.state.stopping.value = true
    await panel.actions.regenerateUserMessage(question!, 'Changed')
    await panel.actions.deleteMessage(latest!)
    expect(await chatBodies()).toHaveLength(1)
    expect((await service.requests()).some(request => request.method === 'DELETE')).toBe(false)
  })

  it('answers a question: accepting a target switch changes the focus and the options go away', async () => {
    const suggestion = {
      id: 'a9', role: 'assistant', content: 'Switch to the importer?', timestamp: at(5),
      attachments: [{ kind: 'research-suggestions', answerOptions: [{ id: 'accept-target', label: 'Yes' }], targetSwitch: { target: { kind: 'task', id: 'task-7' } } }],
    }
    await service.fixture('agent', { delayMs: 5 })
    const { panel } = await openedThread([...conversation, suggestion])
    const message = panel.conversation.messages.value.at(-1)!
    await panel.actions.answerQuestion(message, 'Yes, switch', { id: 'accept-target' })
    expect(panel.state.target.value).toEqual({ kind: 'task', id: 'task-7' })
    expect(panel.conversation.messages.value.find(entry => entry.id === 'a9')).not.toHaveProperty('answerOptions')
    expect((await chatBodies())[0]).toMatchObject({ userMessage: 'Yes, switch', target: { kind: 'task', id: 'task-7' } })
    await eventually(() => !panel.state.researchRunActive.value, 'the answer')
  })
})

describe('what the conversation shows meanwhile', () => {
  it('keeps a local question until a stored copy at the same or a later time arrives', async () => {
    const { panel, thread } = await openedThread([])
    const local = { role: 'user' as const, content: 'Local words', timestamp: at(10) }
    panel.conversation.addLocalMessage(local)
    await emitThreadEvent(service, 'message', thread, storedMessage(thread, 'old-copy', 'user', 'Local words', at(9)))
    await emitThreadEvent(service, 'message', thread, storedMessage(thread, 'other', 'user', 'Other words', at(11)))
    await eventually(() => panel.conversation.storedMessages.value.length === 2, 'the stored messages')
    expect(panel.conversation.messages.value.map(message => message.id ?? 'local')).toEqual(['old-copy', 'other', 'local'])
    await emitThreadEvent(service, 'message', thread, storedMessage(thread, 'same-time', 'user', 'Local words', at(10)))
    await eventually(() => panel.conversation.messages.value.every(message => message.id), 'the match')
    expect(panel.conversation.messages.value.map(message => message.id)).toEqual(['old-copy', 'same-time', 'other'])
  })

  it('changes nothing for events of another thread, another project, unlisted types and malformed pieces', async () => {
    const { panel, thread } = await openedThread()
    await emitThreadEvent(service, 'agent-status', thread, { status: 'execution', researchRunId: 'run-1' })
    await eventually(() => panel.state.activeResearchRunId.value === 'run-1', 'the run')
    const before = JSON.stringify(panel.conversation.messages.value)
    await emitThreadEvent(service, 'message', 'thread-2', storedMessage('thread-2', 'x1', 'user', 'Elsewhere'))
    await emitThreadEvent(service, 'message', thread, storedMessage(thread, 'x2', 'user', 'Other project'), 'project-other')
    await emitThreadEvent(service, 'agent-status', 'thread-2', { status: 'cancelled', researchRunId: 'run-1' })
    await emitThreadEvent(service, 'agent:progress', thread, { status: 'cancelled' })
    for (const sequence of [0, 1.5, '3']) {
      await emitThreadEvent(service, 'research-assistant-delta', thread, { researchRunId: 'run-1', sequence, delta: 'bad' })
    }
    await emitThreadEvent(service, 'research-assistant-delta', thread, { sequence: 2, delta: 'no run' })
    await emitThreadEvent(service, 'research-assistant-delta', thread, { researchRunId: 'run-9', sequence: 2, delta: 'other run' })
    await emitThreadEvent(service, 'agent-status', thread, { status: 'executed', researchRunId: 'run-9' })
    await emitThreadEvent(service, 'research-assistant-delta', thread, { researchRunId: 'run-1', sequence: 1, delta: 'good' })
    await eventually(() => panel.conversation.streamedAssistant.value, 'the good piece')
    expect(panel.conversation.streamedAssistant.value!.content).toBe('good')
    expect(JSON.stringify(panel.conversation.messages.value)).toBe(before)
    expect(panel.state.researchRunActive.value).toBe(true)
  })

  it.each([
    {
      action: 'an answer', method: 'POST', path: `/api/v1/projects/${soloProject}/research/chat`,
      run: (panel: OpenedPanel['panel']) => panel.actions.sendAnswer('Before the switch'),
    },
    {
      action: 'a delete', method: 'DELETE', path: '/api/v1/chat/sessions/thread-1/messages/a1/research-delete',
      run: (panel: OpenedPanel['panel']) => panel.actions.deleteMessage(panel.conversation.messages.value[1]!),
    },
  ])('shows nothing for $action that arrives after a switch to another profile', async ({ method, path, run }) => {
    await seedThreads(service, [{ id: 'thread-1', projectId: soloProject, messages: conversation }])
    const { panel, tones } = await openPanel(service, { sessionId: 'thread-1', withRemoteProfile: true })
    await panel.session.loadResearchSession()
    await storeSession(service, remoteProfileId)
    await service.fixture('delay', { ms: 400, method, path })
    const answering = run(panel)
    await sleep(100)
    await useServiceAuth().activateServiceProfile(remoteProfileId)
    await answering
    expect(panel.state.error.value).toBeNull()
    expect(tones.count).toBe(0)
  })

  it('lets no malformed piece choose the followed run or end a waiting follow-up', async () => {
    const { panel, thread } = await openedThread()
    panel.state.followUpAwaitingPickup.value = true
    for (const sequence of [0, 1.5, '3']) {
      await emitThreadEvent(service, 'research-assistant-delta', thread, { researchRunId: 'run-bad', sequence, delta: 'bad', reset: true })
    }
    await emitThreadEvent(service, 'research-assistant-delta', thread, { researchRunId: 'run-empty', sequence: 1 })
    await emitThreadEvent(service, 'research-assistant-delta', thread, { researchRunId: 'run-good', sequence: 1, delta: 'good' })
    await eventually(() => panel.conversation.streamedAssistant.value, 'the good piece')
    expect(panel.state.activeResearchRunId.value).toBe('run-good')
    expect(panel.conversation.streamedAssistant.value!.content).toBe('good')
    expect(panel.state.followUpAwaitingPickup.value).toBe(true)
  })

  it('opens with a run restored from a fresh cache entry, and idle with a stale one removed', async () => {
    const key = runStatusCacheKey(soloProject, 'thread-1')
    window.sessionStorage.setItem(key, JSON.stringify({ status: 'execution', message: 'Writing…', updatedAt: Date.now() - 5000 }))
    const fresh = await openedThread()
    expect(fresh.panel.state.cachedRunRestored.value).toBe(true)
    expect(fresh.panel.state.researchRunActive.value).toBe(true)
    expect(fresh.panel.state.loading.value).toBe(true)
    expect(fresh.panel.state.agentStatusMessage.value).toBe('Writing…')
    closePanels()
    await service.fixture('reset', {})
    window.sessionStorage.setItem(key, JSON.stringify({ status: 'execution', message: 'Writing…', updatedAt: Date.now() - 61_000 }))
    const stale = await openedThread()
    expect(stale.panel.state.cachedRunRestored.value).toBe(false)
    expect(stale.panel.state.researchRunActive.value).toBe(false)
    expect(stale.panel.state.loading.value).toBe(false)
    expect(window.sessionStorage.getItem(key)).toBeNull()
  })

  it('creates a thread on demand for voice, opens it, and answers the same id afterwards', async () => {
    await seedThreads(service, [])
    const sessions: Array<string | null> = []
    const opened = await openPanel(service, { sessionId: null, onSessionChange: id => void sessions.push(id) })
    const id = await opened.panel.session.ensureResearchSessionForVoice()
    expect(id).toMatch(/^thread/)
    expect(sessions).toEqual([id])
    expect(opened.panel.conversation.loadedSessionId.value).toBe(id)
    expect(await opened.panel.session.ensureResearchSessionForVoice()).toBe(id)
    const created = (await service.requests()).filter(request => request.method === 'POST' && request.path === '/api/v1/chat/sessions')
    expect(created).toHaveLength(1)
    expect(created[0]!.body).toMatchObject({ projectId: soloProject, metadata: { actionMode: 'planning', researchContext: { name: 'Solo' } } })
  })

  it('keeps the thread the user opened while a thread for voice was being created shown', async () => {
    await seedThreads(service, [{ id: 'thread-2', projectId: soloProject, messages: [{ id: 'b1', role: 'user', content: 'About two', timestamp: at(1) }] }])
    const sessions: Array<string | null> = []
    const { panel, requested } = await openPanel(service, { sessionId: null, onSessionChange: id => void sessions.push(id) })
    await service.fixture('delay', { ms: 400, method: 'POST', path: '/api/v1/chat/sessions' })
    const creating = panel.session.ensureResearchSessionForVoice()
    await sleep(100)
    requested.value = 'thread-2'
    await panel.session.loadResearchSession()
    await expect(creating).rejects.toBeInstanceOf(ResearchContextChangedError)
    await sleep(100)
    expect(sessions).toEqual(['thread-2'])
    expect(panel.state.sessionId.value).toBe('thread-2')
    expect(shown(panel)).toEqual(['user:About two'])
  })
})
