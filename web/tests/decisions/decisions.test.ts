// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope, type EffectScope } from 'vue'
import { followDecisions } from '../../app/composables/decisions/followDecisions'
import { useServiceAuth } from '../../app/composables/useServiceAuth'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { decisionAnswerRequest } from '../../app/utils/decisions/decision-answer'
import { decisionsForJob, decisionWaitText, latestJobDecisions, type Decision } from '../../app/utils/decisions/decision-helpers'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import { installServiceApi, serviceApi } from '../../app/utils/service-api'
import { useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'
import { closeWindow, eventually, localProfile, openWindow, realtimeLog, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
let scope: EffectScope
let loads: number[]

const answerOf = (id: string, optionId: string) => ({ path: `/decisions/${id}/answer`, method: 'POST', body: { optionId } })
const decision = (id: string, extra: Record<string, unknown> = {}) => ({
  id, projectId: 'project-solo', question: `Question ${id}?`,
  options: [{ id: 'yes', label: 'Yes', recommended: true, answer: answerOf(id, 'yes') }, { id: 'no', label: 'No', danger: true, answer: answerOf(id, 'no') }],
  ...extra,
})

async function openStore() {
  openWindow([localProfile(service)])
  await signInActive(service)
  const installed = serviceApi()
  loads = []
  installServiceApi({
    ...installed,
    api: ((path: string, options?: unknown) => {
      if (path === '/activity/decisions') loads.push(Date.now())
      return (installed.api as (path: string, options?: unknown) => Promise<unknown>)(path, options)
    }) as typeof installed.api,
  })
  scope = effectScope()
  const store = scope.run(() => followDecisions())!
  const stream = scope.run(() => useServiceEventStream())!
  await eventually(() => stream.isConnected.value && store.loaded, 'the channel and the first load')
  await eventually(async () => (await realtimeLog(service)).subscriptions.some(entry => entry.types.includes('decisions:changed')), 'the subscription')
  return store
}

beforeEach(async () => {
  await service.fixture('seed', { projects: [{ id: 'project-solo', name: 'Solo' }] })
  await service.fixture('decisions', { decisions: [decision('d-1'), decision('d-2')] })
})
afterEach(() => {
  scope?.stop()
  stopServiceEventStream()
  closeWindow()
})

const sleep = (ms: number) => new Promise(resolve => setTimeout(resolve, ms))
const answerPosts = async () => (await service.requests()).filter(request => request.method === 'POST' && request.path.includes('/answer'))

describe('the decisions store', () => {
  it('folds three changes within 200 ms into one load, 1500 ms after the previous load started', async () => {
    const store = await openStore()
    expect(store.decisions.map(waiting => waiting.id)).toEqual(['d-1', 'd-2'])
    const first = loads[0]!
    for (let change = 0; change < 3; change += 1) {
      await service.fixture('emit', { type: 'decisions:changed', userId: 'user-demo', data: {} })
      await sleep(60)
    }
    await sleep(1900 - (Date.now() - first))
    expect(loads.length).toBe(2)
    expect(loads[1]! - first).toBeGreaterThanOrEqual(1490)
  })

  it('sends one request for a decision answered twice at once, and lists it no more', async () => {
    const store = await openStore()
    const [d1] = store.decisions
    const results = await Promise.all([store.answer(d1!, d1!.options[0]!), store.answer(d1!, d1!.options[1]!)])
    expect(results).toEqual([true, false])
    expect((await answerPosts()).map(request => request.body)).toEqual([{ optionId: 'yes' }])
    expect(store.decisions.map(waiting => waiting.id)).toEqual(['d-2'])
    expect(store.answering).toEqual({})
  })

  it('keeps a refused answer listed and says the service\'s reason', async () => {
    const store = await openStore()
    await service.fixture('fail', { status: 409, method: 'POST', path: '/api/v1/decisions/d-1/answer', body: { error: 'Already decided' } })
    expect(await store.answer(store.decisions[0]!, store.decisions[0]!.options[0]!)).toBe(false)
    expect([store.notice?.title, store.notice?.description]).toEqual(['The answer was not taken', 'Already decided'])
    expect(store.decisions.map(waiting => waiting.id)).toEqual(['d-1', 'd-2'])
  })

  const hostile: Array<[string, unknown]> = [
    ['an absolute address', { path: 'https://elsewhere.test/x', method: 'POST', body: {} }],
    ['a path that climbs out of the API', { path: '/../auth/session', method: 'DELETE' }],
    ['a percent-encoded climb', { path: '/%2e%2e/x', method: 'POST' }],
  ]
  for (const [name, answer] of hostile) {
    it(`sends nothing for ${name}, says to open it, reports it and keeps the decision`, async () => {
      await service.fixture('decisions', { decisions: [decision('d-3', { options: [{ id: 'go', label: 'Go', answer }] })] })
      const store = await openStore()
      const reported: unknown[] = []
      useUiDiagnosticReporter({ report: (_source, _error, context) => reported.push(context?.operation) })
      await service.fixture('requests', undefined, 'DELETE')
      const d3 = store.decisions.find(waiting => waiting.id === 'd-3')!
      expect(await store.answer(d3, d3.options[0]!)).toBe(false)
      expect((await service.requests()).filter(request => request.method !== 'GET')).toEqual([])
      expect(store.notice?.description).toBe('This answer cannot be sent from here. Open it instead.')
      expect(reported).toEqual(['decision_answer_refused'])
      expect(store.decisions.some(waiting => waiting.id === 'd-3')).toBe(true)
    })
  }

  it('empties itself when the team changes and reads the new scope', async () => {
    const store = await openStore()
    useServiceAuth().setActiveTeam('team-demo')
    expect(store.decisions).toEqual([])
    await eventually(() => store.loaded, 'the load of the team')
    expect(store.decisions).toEqual([])
  })
})

describe('which answers may be sent', () => {
  const cases: Array<[unknown, unknown]> = [
    [{ path: '/decisions/d-1/answer', method: 'post', body: { optionId: 'a' } }, { path: '/decisions/d-1/answer', method: 'POST', body: { optionId: 'a' } }],
    [{ path: '/jobs/j%2F1/answer?x=1', method: 'PATCH' }, { path: '/jobs/j%2F1/answer?x=1', method: 'PATCH' }],
    [{ path: 'https://elsewhere.test/x', method: 'POST' }, null],
    [{ path: '//elsewhere.test/x', method: 'POST' }, null],
    [{ path: '/\\elsewhere.test', method: 'POST' }, null],
    [{ path: '/../auth/session', method: 'POST' }, null],
    [{ path: '/a/./b', method: 'POST' }, null],
    [{ path: '/%2e%2e/x', method: 'POST' }, null],
    [{ path: '/.%2E/x', method: 'POST' }, null],
    [{ path: '/a/%2e%2e%2f..%2fauth', method: 'POST' }, null],
    [{ path: '/a\nb', method: 'POST' }, null],
    [{ path: '/a%00b', method: 'POST' }, null],
    [{ path: 'decisions/d-1', method: 'POST' }, null],
    [{ path: '/decisions/d-1', method: 'TRACE' }, null],
    [{ path: '/decisions/d-1', method: 'POST', body: ['a'] }, null],
    [{ path: '/decisions/d-1', method: 'POST', body: 'text' }, null],
    [undefined, null],
  ]
  it('sends only a path inside the API with a plain method and an object body', () => {
    for (const [answer, request] of cases) {
      expect(decisionAnswerRequest({ answer } as never), JSON.stringify(answer)).toEqual(request)
    }
  })
})

describe('decision helpers', () => {
  const now = Date.parse('2026-04-01T12:00:00.000Z')
  const t = (key: string, parameters?: Record<string, unknown>) => `${key}${parameters ? JSON.stringify(parameters) : ''}`
  const waits: Array<[string | undefined, string]> = [
    ['2026-04-01T12:00:30.000Z', 'decisions.wait.minutes{"n":1}'],
    ['2026-04-01T11:59:40.000Z', 'decisions.wait.dueNow'],
    ['2026-04-01T13:30:00.000Z', 'decisions.wait.hours{"n":2}'],
    ['2026-04-03T12:00:00.000Z', 'decisions.wait.until{"date":"Apr 3"}'],
    ['soon', ''],
    [undefined, ''],
  ]
  it('says how long each decision waits', () => {
    for (const [deadlineAt, text] of waits) {
      expect(decisionWaitText({ id: 'd', question: 'q', options: [], deadlineAt } as Decision, now, t, 'en-US'), String(deadlineAt)).toBe(text)
    }
  })

  it('gives a run job the decisions of its run that no conversation raised', () => {
    const decisions = [
      { id: 'a', runId: '7', source: 'run' }, { id: 'b', runId: '7', source: 'conversation' }, { id: 'c', runId: '8' },
      { id: 'd', roadmapId: 'r1' },
    ].map(fields => ({ question: '?', options: [], ...fields }) as Decision)
    expect(decisionsForJob(decisions, { id: 'job_run_7', kind: 'run' }).map(found => found.id)).toEqual(['a'])
    expect(decisionsForJob(decisions, { id: 'job_roadmap_r1', kind: 'roadmap' }).map(found => found.id)).toEqual(['d'])
    const latest = latestJobDecisions(decisions, [{ id: 'job_roadmap_r1', kind: 'roadmap' }, { id: 'job_run_7', kind: 'run' }, { id: 'job_run_9', kind: 'run' }])
    expect([latest?.job.id, latest?.decisions.map(found => found.id)]).toEqual(['job_run_7', ['a']])
  })
})
