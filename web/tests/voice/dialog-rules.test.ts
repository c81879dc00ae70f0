import { describe, expect, it } from 'vitest'
import {
  classifyBargeIn, cutAnswerChunks, failureText, isEcho, isStopUtterance, voiceMessageId, voiceTone, voiceToneLabelKey,
} from '../../app/utils/voice/dialog'

describe('cutting an answer into spoken pieces', () => {
  it.each([
    ['a sentence end followed by a space', 'One. Two', ['One.'], 'Two'],
    ['the end of the buffer', 'Done!', ['Done!'], ''],
    ['closing quotes and brackets', 'He said “go.” Then (it ran.) ok', ['He said “go.”', 'Then (it ran.)'], 'ok'],
    ['a run of newlines', 'Heading\n\nBody text', ['Heading'], 'Body text'],
    ['no cut inside “v1.2”', 'Version v1.2 is', [], 'Version v1.2 is'],
    ['several at once', 'A? B! C.', ['A?', 'B!', 'C.'], ''],
  ])('cuts at %s', (_name, buffer, chunks, rest) => {
    expect(cutAnswerChunks(buffer)).toEqual({ chunks, rest })
  })

  it('cuts 500 characters without a sentence end at spaces, at most 240 each', () => {
    const words = Array.from({ length: 100 }, (_, index) => `word${index % 10}`).join(' ')
    const { chunks, rest } = cutAnswerChunks(words.slice(0, 500))
    expect(chunks.length).toBe(2)
    for (const chunk of chunks) expect(chunk.length).toBeLessThanOrEqual(240)
    expect(rest.length).toBeLessThan(240)
    expect([...chunks, rest.trim()].join(' ')).toBe(words.slice(0, 500))
  })

  it('cuts a word longer than the limit at the limit', () => {
    expect(cutAnswerChunks('x'.repeat(300))).toEqual({ chunks: ['x'.repeat(240)], rest: 'x'.repeat(60) })
  })
})

describe('what an utterance over the answer means', () => {
  const answer = 'Deploying the service to production now.'
  it.each([
    ['', 'noise'],
    ['hmm', 'noise'],
    ['the service to production', 'echo'],
    ['okay', 'backchannel'],
    ['stop', 'stop'],
    ['wait', 'stop'],
    ['please stop reading now', 'stop'],
    ['and when does the build finally stop', 'more'],
    ['what about the database', 'more'],
  ])('“%s” is %s', (text, expected) => {
    expect(classifyBargeIn(text, answer)).toBe(expected)
  })

  it('counts an echo from 60 % of the heard words', () => {
    expect(isEcho('deploying the a b c', answer)).toBe(false)
    expect(isEcho('deploying the service b c', answer)).toBe(true)
  })

  it('takes a stop word only in short utterances', () => {
    expect(isStopUtterance('ok please stop it now')).toBe(true)
    expect(isStopUtterance('one two three four five six stop')).toBe(false)
  })
})

describe('names and tones', () => {
  it('names a spoken piece by session, turn and counter', () => {
    expect(voiceMessageId('vs-1', 'turn-2', 3)).toBe('voice-vs-1-turn-2-3')
    expect(voiceMessageId('vs-1', null, 4)).toBe('voice-vs-1-turn-4')
  })

  it.each([
    ['ready', false, 'failed', false, 'error'],
    ['speaking', true, null, false, 'paused'],
    ['recording', false, null, true, 'hearing'],
    ['recording', false, null, false, 'listening'],
    ['ready', false, null, false, 'listening'],
    ['starting', false, null, false, 'thinking'],
    ['responding', false, 'failed', false, 'thinking'],
    ['speaking', false, null, false, 'speaking'],
    ['awaiting-approval', false, null, false, 'decision'],
  ] as const)('%s, paused %s, error %s, hearing %s → %s', (state, paused, error, hearing, tone) => {
    expect(voiceTone(state, paused, error, hearing)).toBe(tone)
  })

  it('labels hearing as listening and speaking with talk-over as interruptible', () => {
    expect(voiceToneLabelKey('hearing', 'always')).toBe('voiceLive.tone.listening')
    expect(voiceToneLabelKey('speaking', 'always')).toBe('voiceLive.tone.speakingInterrupt')
    expect(voiceToneLabelKey('speaking', 'off')).toBe('voiceLive.tone.speaking')
  })

  it('shows a command\'s sentence unchanged and a request failure as the fallback', () => {
    expect(failureText('The microphone is busy.', 'x')).toBe('The microphone is busy.')
    expect(failureText({ data: { error: 'Voice session not found' } }, 'x')).toBe('Voice session not found')
    expect(failureText(Object.assign(new Error('[POST] http://x: 500'), { statusCode: 500 }), 'fallback')).toBe('fallback')
  })
})
