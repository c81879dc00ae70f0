// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, describe, expect, it } from 'vitest'
import { useReferenceService } from '../support/devservice'
import { closePanels, openPanel, seedThreads, soloProject } from './panel-harness'

const service = useReferenceService()

afterEach(closePanels)

describe('the pace when a thread opens', () => {
  it('hands an opened thread\'s stored pace to the pace control, and a new thread asks for a reset', async () => {
    await seedThreads(service, [{ id: 'thread-paced', projectId: soloProject, metadata: { actionMode: 'act' }, messages: [] }])
    const calls: unknown[][] = []
    const pace = { restore: (id: string, mode: unknown) => void calls.push(['restore', id, mode]), resetForNewThread: () => void calls.push(['reset']) }
    const opened = await openPanel(service, { sessionId: 'thread-paced', pace: () => pace })
    await opened.panel.session.loadResearchSession()
    expect(calls).toEqual([['restore', 'thread-paced', 'act']])
    opened.requested.value = null
    opened.panel.state.sessionId.value = null
    await opened.panel.session.loadResearchSession()
    expect(calls).toEqual([['restore', 'thread-paced', 'act'], ['reset']])
  })
})
