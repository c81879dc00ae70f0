// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { takeDecisionAskScope, useDecisionAskScope } from '../../app/composables/decisions/useDecisionAskScope'
import type { Decision } from '../../app/utils/decisions/decision-helpers'
import { useReferenceService } from '../support/devservice'
import { closePanels, eventually, openPanel, seedThreads, soloProject } from '../threads/panel-harness'

const service = useReferenceService()
afterEach(closePanels)

const chatRequests = async () => (await service.requests()).filter(request => request.method === 'POST' && /research(\/|-)chat$/.test(request.path))
const decision = (threadId: string | null): Decision => ({ id: 'd-7', question: 'Which database?', cause: 'The plan names two', threadId, options: [] })

describe('asking about a decision', () => {
  it('makes the next message of the decision\'s thread carry it, once, and then forgets the scope', async () => {
    await service.fixture('agent', { delayMs: 5 })
    const [thread] = await seedThreads(service, [{ id: 'thread-ask', projectId: soloProject }])
    const { panel } = await openPanel(service, { sessionId: thread })
    await panel.session.loadResearchSession()
    const scope = useDecisionAskScope()
    const carrier = effectScope()
    carrier.run(() => takeDecisionAskScope(panel.state.sessionId, panel.state.aboutDecision))

    expect(scope.ask(decision(null))).toBe(false)
    expect(scope.ask(decision('thread-other'))).toBe(true)
    expect(panel.state.aboutDecision.value).toBeNull()
    expect(scope.ask(decision('thread-ask'))).toBe(true)
    await eventually(() => panel.state.aboutDecision.value, 'the scope in the panel')

    await panel.session.generateResponse('Which one fits?')
    await eventually(() => !panel.state.researchRunActive.value, 'the answer')
    await panel.session.generateResponse('And then?')
    const sent = (await chatRequests()).map(request => (request.body as Record<string, unknown>).aboutDecision ?? null)
    expect(sent).toEqual([{ decisionId: 'd-7', question: 'Which database?', cause: 'The plan names two' }, null])
    expect(scope.pending.value).toBeNull()
    carrier.stop()
  })
})
