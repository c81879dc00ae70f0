import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { translateEnglish } from '../../i18n/translate'
import { copiedFeedbackMs, useCopyFeedback } from '../../app/composables/useCopyFeedback'
import { unexpectedErrorDetailLines, unexpectedErrorFacts, unexpectedErrorSentence } from '../../app/utils/unexpected-error'

const t = translateEnglish

describe('the card of an unexpected failure', () => {
  const cases: Array<[name: string, error: unknown, changedNothing: boolean, sentence: string, message: string]> = [
    ['a service error with its status', { status: 500, data: { error: 'Boom', message: 'Later' }, message: 'raw' }, true,
      'The service answered with an error it did not expect (500). Nothing was changed.', 'Boom'],
    ['the body\'s message without an error', { statusCode: 409, data: { message: 'Busy' } }, false,
      'The service answered with an error it did not expect (409).', 'Busy'],
    ['an error of the app', new Error('undefined is not a function'), true,
      'Something failed that the app did not expect. Nothing was changed.', 'undefined is not a function'],
    ['a bare text', 'It broke', false, 'Something failed that the app did not expect.', 'It broke'],
    ['nothing known', {}, true, 'Something failed that the app did not expect. Nothing was changed.', 'Unknown error'],
  ]
  for (const [name, error, changedNothing, sentence, message] of cases) {
    it(name, () => {
      const facts = unexpectedErrorFacts(error)
      expect(unexpectedErrorSentence(facts, changedNothing, t)).toBe(sentence)
      expect(facts.message).toBe(message)
    })
  }

  it('lists only the details it knows', () => {
    const at = '2026-03-01T10:00:00.000Z'
    expect(unexpectedErrorDetailLines(unexpectedErrorFacts({ status: 502, data: { error: 'Bad gateway' }, request: '/api/v1/projects' }), 'projects_fetch', at, t))
      .toEqual(['While: projects_fetch', 'Status: 502', 'Error: Bad gateway', 'Request: /api/v1/projects', `At: ${at}`])
    expect(unexpectedErrorDetailLines(unexpectedErrorFacts(new Error('x')), undefined, at, t)).toEqual(['Error: x', `At: ${at}`])
  })
})

describe('copy feedback', () => {
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  it('says copied for 1500 ms after each copy, and nothing when the clipboard refuses', async () => {
    vi.useFakeTimers()
    const copiedTexts: string[] = []
    vi.stubGlobal('navigator', { clipboard: { writeText: async (text: string) => void copiedTexts.push(text) } })
    const scope = effectScope()
    const { copied, copy } = scope.run(() => useCopyFeedback())!
    expect(await copy('details')).toBe(true)
    expect(copiedTexts).toEqual(['details'])
    expect(copied.value).toBe(true)
    vi.advanceTimersByTime(copiedFeedbackMs - 1)
    expect(copied.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(copied.value).toBe(false)
    vi.stubGlobal('navigator', { clipboard: { writeText: async () => { throw new DOMException('no', 'NotAllowedError') } } })
    expect(await copy('again')).toBe(false)
    expect(copied.value).toBe(false)
    scope.stop()
  })
})
