// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, describe, expect, it } from 'vitest'
import { watch } from 'vue'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { runStatusCacheKey } from '../../app/utils/research/run-status-cache'
import { createUiDiagnosticReporter, useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { useReferenceService } from '../support/devservice'
import { closePanels, emitThreadEvent, eventually, openPanel, seedThreads, sleep, soloProject, storedMessage } from './panel-harness'

const service = useReferenceService()

afterEach(closePanels)

const chatRequests = async () => (await service.requests()).filter(request => request.method === 'POST' && /research(\/|-)chat$/.test(request.path))
const at = (minute: number) => new Date(Date.UTC(2026, 2, 1, 10, minute)).toISOString()
const freshRunEntry = () => JSON.stringify({ status: 'execution', message: 'Writing…', updatedAt: Date.now() })

async function openedThread(messages: Array<Record<string, unknown>> = []) {
  const [thread] = await seedThreads(service, [{ id: 'thread-1', projectId: soloProject, messages }])
  const opened = await openPanel(service, { sessionId: thread })
  await opened.panel.session.loadResearchSession()
  return { ...opened, thread: thread! }
}

describe('sending and the run it starts', () => {
  it('delivers the first events of a new thread that precede the HTTP answer once, with the question shown once', async () => {
    await service.fixture('agent', { eventsBeforeAnswer: true, delayMs: 300 })
    const { panel, question } = await openPanel(service, { sessionId: null, projectId: null })
    question.value = '  How do I start?  '
    const statuses: string[] = []
    watch(panel.state.agentStatusMessage, message => statuses.push(message), { flush: 'sync' })
    await panel.session.loadResearchSession()
    await eventually(() => !panel.state.sessionLoading.value, 'the reload of the new thread')
    const thread = panel.state.sessionId.value!
    expect(thread).toMatch(/^thread/)
    expect(panel.state.researchRunActive.value).toBe(true)
    expect(panel.state.activeResearchRunId.value).toMatch(/^run/)
    expect(statuses.slice(0, 2)).toEqual(['Starting research…', 'Research agent is working'])
    const questions = () => panel.conversation.messages.value.filter(message => message.role === 'user')
    expect(questions().map(message => [message.content, !!message.id])).toEqual([['How do I start?', true]])
    expect(panel.eventHistory.events.value.map(event => event.type)).toEqual(['run.started'])
    await eventually(() => !panel.state.researchRunActive.value, 'the end of the run')
    expect(questions()).toHaveLength(1)
    expect(panel.conversation.messages.value.map(message => message.role)).toEqual(['user', 'assistant'])
    expect(panel.state.agentStatusMessage.value).toBe('Research complete')

    const [sent] = await chatRequests()
    expect(sent!.path).toBe('/api/v1/projects/research-chat')
    expect(sent!.body).toMatchObject({ mode: 'consultant', actionMode: 'planning', effort: 'medium', userMessage: 'How do I start?' })
    for (const absent of ['sessionId', 'lastMessageId', 'regenerate', 'editMessageId', 'teamId', 'images']) expect(sent!.body).not.toHaveProperty(absent)
    expect(sent!.body).not.toHaveProperty('currentProject.id')

    await panel.session.loadResearchSession()
    expect(await chatRequests()).toHaveLength(1)
    expect(panel.state.sessionId.value).toBe(thread)
  })

  it('hands a streamed answer over to the stored message without a gap', async () => {
    await service.fixture('agent', { chunks: ['The ', 'answer ', 'is ', 'here.'], delayMs: 20 })
    const { panel } = await openedThread([{ id: 'm1', role: 'user', content: 'Earlier', timestamp: at(1) }])
    let streamedSeen = ''
    let gap = false
    watch([panel.conversation.streamedAssistant, panel.conversation.messages], ([streamed, messages]) => {
      if (streamed) streamedSeen = streamed.content
      const stored = messages.some(message => message.role === 'assistant')
      if (streamedSeen && !streamed && !stored) gap = true
    }, { flush: 'sync' })
    await panel.session.generateResponse('Tell me')
    await eventually(() => !panel.state.researchRunActive.value, 'the end of the run')
    expect(streamedSeen).toBe('The answer is here.')
    expect(gap).toBe(false)
    expect(panel.conversation.streamedAssistant.value).toBeNull()
    expect(panel.conversation.messages.value.filter(message => message.role === 'assistant').map(message => message.content)).toEqual(['The answer is here.'])
    expect(panel.conversation.lastAssistantMessageId.value).toBe(panel.conversation.messages.value.at(-1)!.id)
    const [sent] = await chatRequests()
    expect(sent!.body).toMatchObject({ sessionId: 'thread-1', lastMessageId: 'm1', directory: '/work/solo', currentProject: { name: 'Solo', technologies: ['ts'] } })
  })

  it('keeps a finished answer until its stored message arrives', async () => {
    const { panel, thread } = await openedThread()
    await emitThreadEvent(service, 'agent-status', thread, { status: 'execution', researchRunId: 'run-x' })
    await emitThreadEvent(service, 'research-assistant-delta', thread, { researchRunId: 'run-x', sequence: 1, delta: 'Streamed' })
    await emitThreadEvent(service, 'agent-status', thread, { status: 'executed', researchRunId: 'run-x', assistantMessageId: 'final-1' })
    await eventually(() => !panel.state.researchRunActive.value, 'the executed status')
    expect(panel.conversation.streamedAssistant.value).toMatchObject({ content: 'Streamed', assistantMessageId: 'final-1' })
    await emitThreadEvent(service, 'message', thread, storedMessage(thread, 'final-1', 'assistant', 'Streamed'))
    await eventually(() => panel.conversation.streamedAssistant.value === null, 'the hand-over')
    expect(panel.conversation.messages.value.map(message => message.id)).toEqual(['final-1'])
  })

  it('marks a follow-up during a run and clears the mark when the run picks it up with a reset', async () => {
    await service.fixture('agent', { outcome: 'hold', chunks: ['First ', 'answer'], delayMs: 20 })
    const { panel } = await openedThread()
    await panel.session.generateResponse('Start')
    await eventually(() => panel.conversation.streamedAssistant.value?.content === 'First answer', 'the first answer')
    const pickups: boolean[] = []
    watch(panel.state.followUpAwaitingPickup, value => pickups.push(value), { flush: 'sync' })
    await panel.session.generateResponse('And then?')
    expect(pickups).toEqual([true])
    const [, followUp] = await chatRequests()
    expect(followUp!.body).toHaveProperty('sessionId', 'thread-1')
    expect(followUp!.body).not.toHaveProperty('lastMessageId')
    await eventually(() => !panel.state.researchRunActive.value, 'the end of the run')
    expect(pickups).toEqual([true, false])
    expect(panel.conversation.messages.value.at(-1)!.content).toBe('Reference answer to: And then?')
  })

  it('ignores an execution_fail after Stop and ends with "Research stopped" and no error', async () => {
    await service.fixture('agent', { outcome: 'hold', delayMs: 20 })
    const { panel, thread, tones } = await openedThread()
    await panel.session.generateResponse('Work on it')
    await eventually(() => panel.state.activeResearchRunId.value && panel.conversation.streamedAssistant.value, 'the run to stream')
    const runId = panel.state.activeResearchRunId.value
    await service.fixture('delay', { ms: 400, method: 'POST', path: `/api/v1/projects/${soloProject}/research/sessions/${thread}/stop` })
    const stopping = panel.runState.stopResearch()
    expect(panel.state.agentStatusMessage.value).toBe('Stopping research…')
    await emitThreadEvent(service, 'agent-status', thread, { status: 'execution_fail', researchRunId: runId, message: 'Provider failed' })
    await sleep(100)
    expect(panel.state.error.value).toBeNull()
    await stopping
    await eventually(() => !panel.state.researchRunActive.value, 'the cancelled status')
    expect(panel.state.agentStatusMessage.value).toBe('Research stopped')
    expect(panel.state.error.value).toBeNull()
    expect(panel.state.loading.value).toBe(false)
    expect(tones.count).toBe(0)
  })

  it('shows an error with Retry, which sends the stored question again as an edit', async () => {
    await service.fixture('agent', { outcome: 'error', error: 'The model provider did not answer', delayMs: 10 })
    const { panel, tones } = await openedThread()
    await panel.session.generateResponse('Question')
    await eventually(() => panel.state.error.value, 'the error')
    expect(panel.state.error.value).toBe('The model provider did not answer')
    expect(panel.state.loading.value).toBe(false)
    expect(tones.count).toBe(1)
    const question = panel.conversation.messages.value.find(message => message.role === 'user')!
    expect(question.id).toBeTruthy()
    await panel.state.retryAction.value!()
    const [, retry] = await chatRequests()
    expect(retry!.body).toMatchObject({ editMessageId: question.id, userMessage: 'Question' })
    await eventually(() => !panel.state.researchRunActive.value, 'the second run')
    expect(tones.count).toBe(1)
  })

  it('adds the active team to a draft thread\'s send, and not to a project thread\'s', async () => {
    const draft = await openPanel(service, { sessionId: null, projectId: null })
    useServiceAuth().profileContexts.activeContext.value!.activeTeamId = 'team-demo'
    await draft.panel.session.generateResponse('For the team')
    closePanels()
    const [project] = (await service.fixture('seed', { threads: [{ id: 'thread-team', projectId: 'project-demo' }] })).threads
    const projectPanel = await openPanel(service, { sessionId: project, projectId: 'project-demo' })
    useServiceAuth().profileContexts.activeContext.value!.activeTeamId = 'team-demo'
    await projectPanel.panel.session.generateResponse('For the project')
    const [first, second] = await chatRequests()
    expect(first!.path).toBe('/api/v1/projects/research-chat')
    expect(first!.body).toHaveProperty('teamId', 'team-demo')
    expect(second!.path).toBe('/api/v1/projects/project-demo/research/chat')
    expect(second!.body).not.toHaveProperty('teamId')
  })

  it('sends the decision asked about with a plain new message only, once', async () => {
    await service.fixture('agent', { delayMs: 5 })
    const { panel } = await openedThread([{ id: 'u1', role: 'user', content: 'Earlier', timestamp: at(1) }, { id: 'a1', role: 'assistant', content: 'Reply', timestamp: at(2) }])
    const decision = { id: 'decision-1', question: 'Which database?', cause: 'blocked' }
    panel.state.aboutDecision.value = decision
    await panel.session.generateResponse('What about this?', true, true)
    await eventually(() => !panel.state.researchRunActive.value, 'the regenerated answer')
    panel.state.aboutDecision.value = decision
    await panel.session.generateResponse('What about this?')
    expect(panel.state.aboutDecision.value).toBeNull()
    await eventually(() => !panel.state.researchRunActive.value, 'the answer')
    await panel.session.generateResponse('And now?')
    const bodies = (await chatRequests()).map(request => request.body as Record<string, unknown>)
    expect(bodies.map(body => body.aboutDecision ?? null)).toEqual([null, decision, null])
    expect(bodies[0]).toHaveProperty('regenerate', true)
  })

  it('keeps the run flags across a thread change but forgets the run it followed', async () => {
    await service.fixture('agent', { outcome: 'hold', delayMs: 10 })
    const { panel } = await openedThread()
    await panel.session.generateResponse('Work')
    await eventually(() => panel.state.activeResearchRunId.value, 'the run')
    panel.state.followUpAwaitingPickup.value = true
    panel.state.cachedRunRestored.value = true
    panel.state.sessionId.value = 'thread-2'
    expect(panel.state.activeResearchRunId.value).toBeNull()
    expect(panel.state.followUpAwaitingPickup.value).toBe(false)
    expect(panel.state.agentExecutionStatus.value).toBeNull()
    expect(panel.conversation.streamedAssistant.value).toBeNull()
    expect(panel.conversation.messages.value).toEqual([])
    expect([panel.state.researchRunActive.value, panel.state.loading.value, panel.state.cachedRunRestored.value]).toEqual([true, true, true])
  })

  it('drops the answer to a send when the panel moved to another thread meanwhile', async () => {
    await service.fixture('agent', { outcome: 'hold', delayMs: 10 })
    const [, other] = await seedThreads(service, [
      { id: 'thread-1', projectId: soloProject, messages: [{ id: 'a1', role: 'user', content: 'About one', timestamp: at(1) }] },
      { id: 'thread-2', projectId: soloProject, messages: [{ id: 'b1', role: 'user', content: 'About two', timestamp: at(1) }] },
    ])
    const { panel, requested } = await openPanel(service, { sessionId: 'thread-1' })
    await panel.session.loadResearchSession()
    await service.fixture('delay', { ms: 400, method: 'POST', path: `/api/v1/projects/${soloProject}/research/chat` })
    const sending = panel.session.generateResponse('Still about one')
    await sleep(100)
    requested.value = other!
    await panel.session.loadResearchSession()
    await sending
    await sleep(200)
    expect(panel.state.sessionId.value).toBe(other)
    expect(panel.state.followUpAwaitingPickup.value).toBe(false)
    expect(panel.conversation.messages.value.map(message => message.content)).toEqual(['About two'])
  })

  it('rolls a send that fails after a move to another thread back on the thread it was for', async () => {
    await seedThreads(service, [{ id: 'thread-1', projectId: soloProject }, { id: 'thread-2', projectId: soloProject }])
    const sentKey = runStatusCacheKey(soloProject, 'thread-1')
    const shownKey = runStatusCacheKey(soloProject, 'thread-2')
    window.sessionStorage.setItem(shownKey, freshRunEntry())
    const { panel, requested } = await openPanel(service, { sessionId: 'thread-1' })
    await panel.session.loadResearchSession()
    const chatPath = `/api/v1/projects/${soloProject}/research/chat`
    await service.fixture('delay', { ms: 400, method: 'POST', path: chatPath })
    await service.fixture('fail', { status: 500, method: 'POST', path: chatPath })
    const sending = panel.session.generateResponse('Still about one')
    await sleep(100)
    expect(window.sessionStorage.getItem(sentKey)).not.toBeNull()
    requested.value = 'thread-2'
    await panel.session.loadResearchSession()
    await expect(sending).rejects.toMatchObject({ status: 500 })
    expect(window.sessionStorage.getItem(sentKey)).toBeNull()
    expect(JSON.parse(window.sessionStorage.getItem(shownKey)!)).toMatchObject({ status: 'execution', message: 'Writing…' })
  })

  it.each([
    { answer: 'stopped false', failure: false },
    { answer: 'a failure', failure: true },
  ])('leaves the thread shown now alone when the stop of the thread it left answers $answer', async ({ failure }) => {
    await seedThreads(service, [{ id: 'thread-1', projectId: soloProject }, { id: 'thread-2', projectId: soloProject }])
    window.sessionStorage.setItem(runStatusCacheKey(soloProject, 'thread-2'), freshRunEntry())
    const { panel, requested, tones } = await openPanel(service, { sessionId: 'thread-1' })
    await panel.session.loadResearchSession()
    const stopPath = `/api/v1/projects/${soloProject}/research/sessions/thread-1/stop`
    await service.fixture('delay', { ms: 400, method: 'POST', path: stopPath })
    if (failure) await service.fixture('fail', { status: 500, method: 'POST', path: stopPath })
    const stopping = panel.runState.stopResearch()
    await sleep(100)
    requested.value = 'thread-2'
    await panel.session.loadResearchSession()
    const runState = () => {
      const { researchRunActive, loading, cachedRunRestored, agentStatusMessage, error, retryAction } = panel.state
      return [researchRunActive.value, loading.value, cachedRunRestored.value, agentStatusMessage.value, error.value, retryAction.value]
    }
    const shownBefore = runState()
    expect(shownBefore.slice(0, 4)).toEqual([true, true, true, 'Writing…'])
    await stopping
    expect(runState()).toEqual(shownBefore)
    expect(panel.state.stopping.value).toBe(false)
    expect(tones.count).toBe(0)
  })

  it('rolls a refused send back and reports it', async () => {
    await service.fixture('fail', { status: 500, body: { error: 'Service broke', details: 'try later' }, method: 'POST', path: '/api/v1/projects/project-solo/research/chat', count: 2 })
    const { panel } = await openedThread([{ id: 'm1', role: 'user', content: 'Earlier', timestamp: at(1) }])
    const diagnostics: Array<{ context?: Record<string, unknown> }> = []
    useUiDiagnosticReporter(createUiDiagnosticReporter(async record => void diagnostics.push(JSON.parse(record)), true))
    await expect(panel.session.generateResponse('Again')).rejects.toMatchObject({ status: 500 })
    expect(diagnostics.map(entry => entry.context)).toEqual([{ operation: 'research_chat_request', projectId: soloProject }])
    expect(panel.state.researchRunActive.value).toBe(false)
    expect(panel.state.loading.value).toBe(false)
    expect(window.sessionStorage.length).toBe(0)
    await panel.actions.sendAnswer('Once more')
    expect(panel.state.error.value).toBe('Service broke: try later')
    expect(panel.state.loading.value).toBe(false)
  })
})
