import { describe, expect, it } from 'vitest'
import {
  cleanTranscript, newSettlingState, recognitionLanguages, settlePartialTranscript, speakableText, splitSettledText,
} from '../../app/utils/voice/transcript-text'

describe('cleanTranscript', () => {
  it.each([
    ['[music playing]', ''],
    ['(laughs)', ''],
    ['*coughs* open the door', 'open the door'],
    ['  open   the [noise] door ', 'open the door'],
    ['...', ''],
    ['. com .', ''],
    ['quorbital.io', ''],
    ['www.example.com!', ''],
    ['пример.рф', ''],
    ['Thank you for watching.', ''],
    ['Субтитры сделал DimaTorzok', ''],
    ['see example.com for more', 'see example.com for more'],
    ['you know what', 'you know what'],
  ])('“%s” → “%s”', (text, cleaned) => {
    expect(cleanTranscript(text)).toBe(cleaned)
  })
})

describe('settling partial transcripts', () => {
  it('never takes settled words back over three partials', () => {
    const state = newSettlingState()
    expect(['open the', 'open the door', 'open a door'].map(text => settlePartialTranscript(state, text))).toEqual([
      { text: 'open the', tail: 'open the' },
      { text: 'open the door', tail: 'door' },
      { text: 'open the door', tail: 'door' },
    ])
  })

  it('compares words without case or punctuation', () => {
    const state = newSettlingState()
    settlePartialTranscript(state, 'Hello, world')
    expect(settlePartialTranscript(state, 'hello world again')).toEqual({ text: 'hello world again', tail: 'again' })
  })

  it.each([
    ['open the door', 'door', { settled: 'open the ', tail: 'door' }],
    ['open the door', 'window', { settled: 'open the door', tail: '' }],
    ['open the door', '', { settled: 'open the door', tail: '' }],
  ])('splits “%s” at “%s”', (text, tail, split) => {
    expect(splitSettledText(text, tail)).toEqual(split)
  })

  it('lists every phrase set\'s language', () => {
    expect(recognitionLanguages('ru')).toEqual({ languages: ['en', 'ru'], language: 'ru' })
  })
})

describe('speakableText', () => {
  it.each([
    ['Run this:\n```sh\nnpm test\n```\nThen **check** it.', 'Run this: Then check it.'],
    ['| a | b |\n|---|---|\n| 1 | 2 |\nDone.', 'Done.'],
    ['See [the guide](https://example.com/guide) now', 'See the guide now'],
    ['```\nonly code\n```', ''],
    ['# Summary', 'Summary'],
    ['Edit `main.ts` in src/app/main.ts and config.json , please .', 'Edit in and, please.'],
    ['Open https://example.com today', 'Open today'],
    ['@@ -1,2 +1,2 @@\n+ added\nKept', 'Kept'],
    ['> quoted words', 'quoted words'],
    ['1. first step', 'first step'],
    ['***', ''],
  ])('“%s” → “%s”', (chunk, spoken) => {
    expect(speakableText(chunk, { inCode: false })).toBe(spoken)
  })

  it('keeps a code block open across chunks', () => {
    const state = { inCode: false }
    expect(speakableText('Look:\n```\nconst a = 1', state)).toBe('Look:')
    expect(state.inCode).toBe(true)
    expect(speakableText('const b = 2\n```\nThat is all.', state)).toBe('That is all.')
    expect(state.inCode).toBe(false)
  })
})
