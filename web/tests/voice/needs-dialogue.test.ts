import { describe, expect, it } from 'vitest'
import { orderDecisionOptions, type Decision } from '../../app/utils/decisions/decision-helpers'
import { createNeedsDialogue, needsListReply, spokenWaitingDecision } from '../../app/utils/voice/needs-dialogue'

const answerAt = (id: string) => ({ path: `/decisions/${id}/answer`, method: 'POST' })

const deploy: Decision = {
  id: 'd1', projectName: 'Atlas', question: 'Deploy to production?',
  options: [
    { id: 'refuse', label: 'Refuse', danger: true, answer: answerAt('d1') },
    { id: 'allow', label: 'Allow', recommended: true, answer: answerAt('d1') },
  ],
}
const database: Decision = {
  id: 'd2', projectName: 'Borealis', question: 'Which database.',
  options: [
    { id: 'sqlite', label: 'SQLite', answer: answerAt('d2') },
    { id: 'postgres', label: 'Postgres', recommended: true, answer: answerAt('d2') },
  ],
}
const reviewOnly: Decision = { id: 'd3', projectName: 'Atlas', question: 'Review the plan', options: [] }

function dialogue(decisions: Decision[], taken = true, language = 'en') {
  const answered: Array<[string, string]> = []
  const hear = createNeedsDialogue(decisions, language, async (decision, option) => {
    answered.push([decision.id, option.id])
    return taken
  })
  return { hear, answered }
}

describe('waiting decisions spoken', () => {
  it('orders options recommended, plain, dangerous', () => {
    const options = [
      { id: 'x', label: 'X', danger: true, answer: answerAt('x') },
      { id: 'y', label: 'Y', answer: answerAt('y') },
      { id: 'z', label: 'Z', recommended: true, answer: answerAt('z') },
      { id: 'w', label: 'W', answer: answerAt('w') },
    ]
    expect(orderDecisionOptions({ options }).map(option => option.id)).toEqual(['z', 'y', 'w', 'x'])
  })

  it.each([
    [deploy, { kind: 'approval', summary: { verb: 'other', noun: '', title: '' }, allowValue: 'allow', denyValue: 'refuse' }],
    [database, { kind: 'choice', question: 'Which database.', multiple: false, options: [
      { id: 'postgres', label: 'Postgres', value: 'postgres' }, { id: 'sqlite', label: 'SQLite', value: 'sqlite' }] }],
    [reviewOnly, null],
  ])('%#', (decision, spoken) => {
    expect(spokenWaitingDecision(decision)).toEqual(spoken)
  })

  it.each([
    [[], 'en', 'Nothing needs you right now.'],
    [[deploy, database], 'en', 'One: Atlas, Deploy to production. Two: Borealis, Which database. Say a number and your answer, or “later”.'],
    [[deploy], 'ru', 'Первое: Atlas, Deploy to production. Назовите номер и ответ, или «позже».'],
  ])('the list %#', (decisions, language, reply) => {
    expect(needsListReply(decisions, language)).toBe(reply)
  })
})

describe('the needs dialogue', () => {
  it('answers the second decision from “two …” and keeps the first waiting', async () => {
    const { hear, answered } = dialogue([deploy, database])
    expect(await hear('two, postgres')).toEqual({ reply: 'Chosen: Postgres. 1 more waiting: say a number, or “later”.', done: false })
    expect(answered).toEqual([['d2', 'postgres']])
    expect(await hear('one — yes, allow')).toEqual({ reply: 'Allowed.', done: true })
    expect(answered).toEqual([['d2', 'postgres'], ['d1', 'allow']])
  })

  it('leaves everything waiting on “later”', async () => {
    const { hear, answered } = dialogue([deploy, database])
    expect(await hear('later')).toEqual({ reply: 'They stay waiting on screen.', done: true })
    expect(answered).toEqual([])
  })

  it('asks for a number when none is named', async () => {
    const { hear } = dialogue([deploy, database], true, 'ru')
    expect(await hear('hmm')).toEqual({ reply: 'Назовите номер от одного до 2 или «позже».', done: false })
  })

  it('follows up on the current approval, and asks for the explicit phrase after a bare yes', async () => {
    const { hear, answered } = dialogue([deploy, database])
    expect(await hear('first, yes')).toEqual({ reply: 'This changes something. Say “yes, allow” to go ahead, or “no”.', done: false })
    expect(await hear('yes, allow')).toEqual({ reply: 'Allowed. 1 more waiting: say a number, or “later”.', done: false })
    expect(answered).toEqual([['d1', 'allow']])
  })

  it('prompts for a decision named without an answer', async () => {
    const { hear } = dialogue([deploy, database])
    expect(await hear('two')).toEqual({ reply: 'Which database? Say a number: 1, Postgres; 2, SQLite.', done: false })
  })

  it('says when the service did not take the answer', async () => {
    const { hear } = dialogue([deploy], false)
    expect(await hear('one, allow')).toEqual({ reply: 'The answer was not taken. It stays on screen.', done: true })
  })

  it('sends a decision without spoken options to the app', async () => {
    const { hear } = dialogue([reviewOnly, deploy])
    expect(await hear('first')).toEqual({ reply: 'That one is answered in the app; it stays on screen. 1 more waiting: say a number, or “later”.', done: false })
  })
})
