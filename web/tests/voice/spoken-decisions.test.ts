import { describe, expect, it } from 'vitest'
import {
  answerSpokenDecision, decisionPrompt, isLaterAnswer, spokenAction, spokenDecision, spokenOptionNumbers,
  type SpokenApproval, type SpokenChoice,
} from '../../app/utils/voice/spoken-decisions'

const colours: SpokenChoice = {
  kind: 'choice',
  question: 'Which colour?',
  options: [
    { id: 'r', label: 'Red', value: 'red' },
    { id: 'g', label: 'Green', value: 'green' },
    { id: 'b', label: 'Blue', value: 'blue' },
  ],
  multiple: false,
}

const mcp = spokenDecision({ name: 'approveMcpCall', args: { serverName: 'Files', tool: 'write' } }) as SpokenApproval
const shell = spokenDecision({ name: 'approveShellCommand', args: { command: 'ls' } }) as SpokenApproval

describe('spokenDecision', () => {
  it.each([
    ['answerOptions with a JSON text', { name: 'answerOptions', args: { label: 'Pick', mode: 'multiple', options: '[{"id":"a","label":"Alpha"},{"id":"b","value":2}]' } },
      { kind: 'choice', question: 'Pick', multiple: true, options: [{ id: 'a', label: 'Alpha', value: 'a' }, { id: 'b', label: 'b', value: 2 }] }],
    ['answerOptions with broken JSON', { name: 'answerOptions', args: { label: 'Pick', options: '[{' } },
      { kind: 'choice', question: 'Pick', multiple: false, options: [] }],
    ['createTask', { name: 'createTask', args: { data: { title: 'Ship it' } } },
      { kind: 'approval', summary: { verb: 'create', noun: 'task', title: 'Ship it' }, allowValue: { approved: true, data: { title: 'Ship it' } }, denyValue: { approved: false } }],
    ['updateMilestone', { name: 'updateMilestone', args: { id: 'm1', name: ' ', label: 'Beta' } },
      { kind: 'approval', summary: { verb: 'update', noun: 'milestone', title: 'Beta' }, allowValue: { approved: true, changes: { id: 'm1', name: ' ', label: 'Beta' } }, denyValue: { approved: false } }],
    ['something else', { name: 'archiveThings', args: {} },
      { kind: 'approval', summary: { verb: 'other', noun: '', title: '' }, allowValue: { approved: true }, denyValue: { approved: false } }],
  ])('%s', (_case, call, expected) => {
    expect(spokenDecision(call)).toEqual(expected)
  })

  it('turns flagged content into the four review choices', () => {
    const decision = spokenDecision({ name: 'reviewUntrustedContent', args: {} }) as SpokenChoice
    expect(decision.options.map(option => option.value)).toEqual([
      { decision: 'trim' }, { decision: 'summarize' }, { decision: 'accept' }, { decision: 'skip' }])
  })

  it('asks an MCP call by its server and tool and passes words on with a denial', () => {
    expect(mcp.summary).toEqual({ verb: 'use', noun: '', title: 'Files · write' })
    expect(mcp.denyWith?.('not that folder')).toEqual({ decision: 'deny', reason: 'not that folder' })
    expect(mcp.rememberValue).toEqual({ decision: 'always' })
  })

  it('remembers a shell command only with patterns to remember', () => {
    expect(shell.rememberValue).toBeUndefined()
    const remembering = spokenDecision({ name: 'approveShellCommand', args: { rememberPatterns: ['ls *'] } }) as SpokenApproval
    expect(remembering.rememberValue).toEqual({ decision: 'remember_and_approve' })
  })
})

describe('spokenAction and decisionPrompt', () => {
  it.each([
    [{ verb: 'run', noun: '', title: 'x' }, 'en', 'run a command'],
    [{ verb: 'use', noun: '', title: 'Files · write' }, 'en', 'use “Files · write”'],
    [{ verb: 'use', noun: '', title: '' }, 'ru', 'использовать элемент'],
    [{ verb: 'delete', noun: 'task', title: 'Old' }, 'ru', 'удалить задачу «Old»'],
    [{ verb: 'create', noun: 'widget', title: '' }, 'en', 'create an item'],
  ] as const)('%o in %s says “%s”', (summary, language, words) => {
    expect(spokenAction(summary, language)).toBe(words)
  })

  it.each([
    [colours, 'en', 'Which colour? Say a number: 1, Red; 2, Green; 3, Blue.'],
    [{ ...colours, question: ' Pick some!!. ', multiple: true }, 'ru', 'Pick some? Назовите номера: 1, Red; 2, Green; 3, Blue.'],
    [mcp, 'en', 'I need your decision: use “Files · write”. The details are on screen. Say “yes, allow”, “always allow”, or “no”.'],
    [shell, 'ru', 'Нужно ваше решение: выполнить команду. Детали на экране. Скажите «да, разрешаю» или «нет».'],
  ] as const)('prompt %#', (decision, language, prompt) => {
    expect(decisionPrompt(decision, language)).toBe(prompt)
  })
})

describe('spokenOptionNumbers', () => {
  it.each([
    ['second', 3, [1]],
    ['2', 3, [1]],
    ['the second one', 3, [1]], // an ordinal wins over the cardinal "one"
    ['one and three', 3, [0, 2]],
    ['three, one, three', 3, [2, 0]],
    ['tenth', 3, []],
    ['второй', 3, [1]],
    ['пятый', 6, [4]],
    ['пять', 6, [4]],
    ['две', 3, [1]],
    ['nothing here', 3, []],
  ])('“%s” of %i options gives %o', (text, count, indexes) => {
    expect(spokenOptionNumbers(text, count)).toEqual(indexes)
  })
})

describe('answerSpokenDecision', () => {
  it.each([
    ['Second', colours, 'en', { resolve: 'green', reply: 'Chosen: Green.' }],
    ['blue please', colours, 'en', { resolve: 'blue', reply: 'Chosen: Blue.' }],
    ['red or blue', colours, 'en', { reply: 'Say a number from one to 3.' }],
    ['tenth', colours, 'en', { reply: 'Say a number from one to 3.' }],
    ['one and three', { ...colours, multiple: true }, 'ru', { resolve: ['r', 'b'], reply: 'Выбрано: Red, Blue.' }],
    ['later', colours, 'en', { later: true, reply: 'It stays waiting on screen.' }],
    ['позже', mcp, 'en', { later: true, reply: 'It stays waiting on screen.' }],
    ['no', mcp, 'en', { resolve: { decision: 'deny' }, reply: 'Declined.' }],
    ['No, use the other folder', mcp, 'en', { resolve: { decision: 'deny', reason: 'No, use the other folder' }, reply: 'Declined. I passed your words on.' }],
    ["don't allow", mcp, 'en', { resolve: { decision: 'deny' }, reply: 'Declined.' }],
    ['no wait, allow it', mcp, 'en', { resolve: { decision: 'allow' }, reply: 'Allowed.' }],
    ['yes, always allow', mcp, 'en', { resolve: { decision: 'always' }, reply: 'Allowed, and remembered.' }],
    ['always allow', shell, 'en', { resolve: { decision: 'approve' }, reply: 'Allowed.' }],
    ['yes', mcp, 'en', { reply: 'This changes something. Say “yes, allow” to go ahead, or “no”.' }],
    ['да', mcp, 'ru', { reply: 'Это изменение. Чтобы подтвердить, скажите «да, разрешаю», или «нет».' }],
    ['да, разрешаю', mcp, 'en', { resolve: { decision: 'allow' }, reply: 'Allowed.' }],
    ['нет', mcp, 'en', { resolve: { decision: 'deny' }, reply: 'Declined.' }],
    ['write to the tmp folder', mcp, 'en', { resolve: { decision: 'deny', reason: 'write to the tmp folder' }, reply: 'Declined. I passed your words on.' }],
    ['write to the tmp folder', shell, 'en', { reply: 'Say “yes, allow”, or “no”.' }],
    ['hmm', shell, 'ru', { reply: 'Скажите «да, разрешаю» или «нет».' }],
  ] as const)('“%s”', (text, decision, language, answer) => {
    expect(answerSpokenDecision(decision, text, language)).toEqual(answer)
  })

  it.each([['Later', true], ['НЕ СЕЙЧАС, потом', true], ['now', false]])('“%s” is a later answer: %s', (text, later) => {
    expect(isLaterAnswer(text)).toBe(later)
  })
})
