// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useBackgroundActivityStore } from '../../app/stores/background-activity'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { useReferenceService } from '../support/devservice'
import { closePanels, eventually, openPanel, seedThreads, sleep, soloProject } from './panel-harness'

const service = useReferenceService()

afterEach(closePanels)

async function runningThread(reannounce: boolean) {
  await service.fixture('agent', { outcome: 'hold', reannounce, delayMs: 20 })
  const [thread] = await seedThreads(service, [{ id: 'thread-1', projectId: soloProject }])
  const opened = await openPanel(service, { sessionId: thread })
  await opened.panel.session.loadResearchSession()
  await opened.panel.session.generateResponse('Keep going')
  await eventually(() => opened.panel.conversation.streamedAssistant.value, 'the run to stream')
  return { ...opened, thread: thread! }
}

async function dropAndReconnect() {
  const stream = useServiceEventStream()
  const generation = stream.reconnectGeneration.value
  await service.fixture('drop-sockets', {})
  await eventually(() => stream.reconnectGeneration.value === generation + 1, 'the reconnect', 10_000)
}

describe('a run across a reconnect of the channel', () => {
  it('stays active when the service announces the run again', async () => {
    const { panel } = await runningThread(true)
    await dropAndReconnect()
    await sleep(3300)
    expect(panel.state.researchRunActive.value).toBe(true)
    expect(panel.state.loading.value).toBe(true)
    expect(panel.state.activeResearchRunId.value).toMatch(/^run/)
  }, 20_000)

  it('ends 3 s after a reconnect without an announcement, and reloads the thread\'s history', async () => {
    const { panel, thread } = await runningThread(false)
    const messageLoads = async () => (await service.requests()).filter(request => request.path === `/api/v1/chat/sessions/${thread}/messages`).length
    const before = await messageLoads()
    await dropAndReconnect()
    await sleep(1500)
    expect(panel.state.researchRunActive.value).toBe(true)
    await eventually(() => !panel.state.researchRunActive.value, 'the run to be cleared', 4000)
    expect(panel.state.loading.value).toBe(false)
    expect(panel.state.activeResearchRunId.value).toBeNull()
    expect(await messageLoads()).toBeGreaterThan(before)
  }, 20_000)
})

describe('the background refresher of an open thread', () => {
  it('refreshes the followed thread until fresh, and answers false for a context that is not current', async () => {
    const [thread] = await seedThreads(service, [{ id: 'thread-1', projectId: soloProject, messages: [{ id: 'm1', role: 'user', content: 'Hello' }] }])
    const { panel } = await openPanel(service, { sessionId: thread })
    await panel.session.loadResearchSession()
    const background = useBackgroundActivityStore()
    const context = panel.context.activeResearchContext.value!
    expect(context).toMatchObject({ profileId: expect.any(String), projectId: soloProject, kind: 'research', sessionId: thread })
    const entry = background.entryFor(context)!
    expect(entry.stale).toBe(true)
    await background.refresh(entry.key)
    expect(background.entryFor(context)!.stale).toBe(false)
    const toolCallLoads = (await service.requests()).filter(request => request.path === `/api/v1/chat/sessions/${thread}/research-tool-calls`)
    expect(toolCallLoads).toHaveLength(1)

    const register = vi.spyOn(background, 'register')
    panel.state.sessionId.value = 'thread-other'
    const [otherContext, refresher] = register.mock.calls[0]!
    expect(otherContext.sessionId).toBe('thread-other')
    await expect(refresher(context)).resolves.toBe(false)
  })
})
