import { describe, expect, it } from 'vitest'
import { countOf, knowledgeFact, nextWelcomeStep, stepsOfMode, type WelcomeFacts } from '../../app/utils/welcome'

describe('the steps of the getting-started guide', () => {
  it.each<['all' | 'setup' | 'start', string[]]>([
    ['all', ['language', 'service', 'provider', 'fallback', 'project', 'knowledge', 'specification', 'run']],
    ['setup', ['language', 'service', 'provider', 'fallback']],
    ['start', ['project', 'knowledge', 'specification', 'run']],
  ])('shows the steps of mode %s', (mode, keys) => {
    expect(stepsOfMode(mode).map(step => step.key)).toEqual(keys)
  })

  const setUp: WelcomeFacts = { serviceConnected: true, providerCount: 2, fallbackModelSet: true }
  it.each<[string, WelcomeFacts, string | null]>([
    ['nothing known: the service, skipping the optional language', {}, 'service'],
    ['no provider yet', { serviceConnected: true, providerCount: 0 }, 'provider'],
    ['set up, with no project', setUp, 'project'],
    ['a project with a folder', { ...setUp, projectCount: 1, insightOrKnowledgeCount: 1 }, 'specification'],
    ['a missing count is not done', { ...setUp, projectCount: 1, insightOrKnowledgeCount: 1, specificationCount: 3 }, 'run'],
    ['everything done', { ...setUp, projectCount: 1, insightOrKnowledgeCount: 1, specificationCount: 3, runCount: 1 }, null],
  ])('names the next step for %s', (_case, facts, key) => {
    expect(nextWelcomeStep(facts)?.key ?? null).toBe(key)
  })

  it.each<[string, number | undefined, number | undefined, boolean | undefined, number | undefined]>([
    ['all three unknown', undefined, undefined, undefined, undefined],
    ['a folder alone', undefined, undefined, true, 1],
    ['insights and notes without a folder', 2, 3, false, 5],
    ['notes known, insights not', undefined, 4, true, 5],
  ])('counts knowledge from %s', (_case, insights, notes, folder, count) => {
    expect(knowledgeFact(insights, notes, folder)).toBe(count)
  })

  it.each<[string, unknown, number | undefined]>([
    ['a total', { data: [1], total: 12 }, 12],
    ['a list', [1, 2, 3], 3],
    ['a page of entries', { entries: [1, 2] }, 2],
    ['something else', 'ok', undefined],
  ])('reads a count from %s', (_case, answer, count) => {
    expect(countOf(answer)).toBe(count)
  })
})
