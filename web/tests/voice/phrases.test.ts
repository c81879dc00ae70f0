import { describe, expect, it } from 'vitest'
import {
  isHoldRequest, joinSpokenTexts, matchesAnyLanguage, pauseBeforeAnswerMs, phrasesFor, voiceContinuers, voicePhraseSets,
  type PatternChoice,
} from '../../app/utils/voice/phrases'

describe('phrase sets', () => {
  it.each([
    ['ru', 'ru'], ['RU-ru', 'ru'], ['ru-RU', 'ru'], ['en', 'en'], ['de', 'en'], ['', 'en'], [null, 'en'],
  ])('%s speaks %s', (language, expected) => {
    expect(phrasesFor(language).language).toBe(expected)
  })

  it('lists English, then Russian', () => {
    expect(voicePhraseSets.map(set => set.language)).toEqual(['en', 'ru'])
  })

  it('fills the replies with their parameters', () => {
    expect(phrasesFor('en').moreWaiting(2)).toBe(' 2 more waiting: say a number, or “later”.')
    expect(phrasesFor('ru').paceSet('Делай')).toBe('Темп: «Делай».')
    expect(phrasesFor('en').approvalPrompt('use “git”', true))
      .toBe('I need your decision: use “git”. The details are on screen. Say “yes, allow”, “always allow”, or “no”.')
    expect(phrasesFor('ru').approvalPrompt('удалить задачу', false))
      .toBe('Нужно ваше решение: удалить задачу. Детали на экране. Скажите «да, разрешаю» или «нет».')
  })
})

describe('recognition in every language', () => {
  it.each<[string, PatternChoice, boolean]>([
    ['yes, allow it', 'allow', true],
    ['да, разрешаю', 'allow', true],
    ['да', 'yes', true],
    ['ну да конечно', 'yes', true],
    ['удача', 'yes', false], // "да" inside a word is not "yes"
    ['дадада', 'yes', false],
    ['хорошо.', 'yes', true],
    ['нет', 'no', true],
    ['не надо', 'no', true],
    ['интернет', 'no', false],
    ['отменяю', 'no', true],
    ['please do not allow', 'notAllow', true],
    ['не разрешаю', 'notAllow', true],
    ['not now', 'later', true],
    ['давай потом', 'later', true],
    ['what needs me?', 'needs', true],
    ['Что меня ждёт?', 'needs', true],
    ['undo', 'undo', true],
    ['Отмени', 'undo', true],
    ['отменить всё', 'undo', true],
    ['отменяй', 'undo', false],
    ['mm-hmm', 'backchannel', true],
    ['угу, понятно', 'backchannel', true],
    ['stop, please', 'stopWord', true],
    ['хватит читать', 'stopWord', true],
    ['never mind', 'stopWork', true],
    ['не делай этого', 'stopWork', true],
    ['keep reading, please', 'resume', true],
    ['продолжай дальше', 'resume', true],
    ['Thanks for watching!', 'noise', true],
    ['Продолжение следует...', 'noise', true],
    ['hold on', 'hold', true],
    ['погоди', 'hold', true],
    ['hold the door', 'hold', false],
  ])('“%s” matches %s: %s', (text, choice, expected) => {
    expect(matchesAnyLanguage(text, choice)).toBe(expected)
  })

  it.each([
    ['note: buy milk', 'buy milk'],
    ['Idea, a darker theme', 'a darker theme'],
    ['запиши купить хлеб', 'купить хлеб'],
    ['Заметка: позвонить', 'позвонить'],
  ])('the note of “%s” is “%s”', (text, note) => {
    const match = voicePhraseSets.map(set => set.heard.note.exec(text)).find(Boolean)
    expect(match?.[1]).toBe(note)
  })

  it.each([
    ['switch pace to step by step', 'act'],
    ['Pace: do it!', 'auto'],
    ['set the pace to “propose”', 'planning'],
    ['go do it', 'auto'],
    ['переключись на «шаг за шагом»', 'act'],
    ['режим предлагай', 'planning'],
    ['темп: сделай сам.', 'auto'],
    ['do it', null],
    ['switch pace to step by step now', null],
  ])('“%s” sets the pace %s', (text, pace) => {
    const found = (['planning', 'act', 'auto'] as const)
      .find(candidate => voicePhraseSets.some(set => set.heard.paces[candidate].test(text)))
    expect(found ?? null).toBe(pace)
  })
})

describe('hands-free helpers', () => {
  it('waits 1.5, 3 or 5 seconds', () => {
    expect(pauseBeforeAnswerMs).toEqual({ short: 1500, normal: 3000, long: 5000 })
  })

  it('lists the continuers English first, each once', () => {
    expect(voiceContinuers.slice(0, 3)).toEqual(['and', 'but', 'or'])
    expect(voiceContinuers).toContain('потому что')
    expect(new Set(voiceContinuers).size).toBe(voiceContinuers.length)
    expect(voiceContinuers.length).toBeLessThan(
      voicePhraseSets.reduce((total, set) => total + set.heard.continuers.length, 0) + 1)
  })

  it.each([['wait', true], ['подождите', true], ['wait for it', false]])('“%s” holds: %s', (text, expected) => {
    expect(isHoldRequest(text)).toBe(expected)
  })

  it.each([
    [' open ', ' the door ', undefined, 'open the door'],
    ['', ' the door', undefined, 'the door'],
    ['open', '  ', undefined, 'open'],
    ['a', 'b', '. ', 'a. b'],
  ])('joins “%s” and “%s”', (first, second, separator, joined) => {
    expect(joinSpokenTexts(first, second, separator)).toBe(joined)
  })
})
