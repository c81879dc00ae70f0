import { describe, expect, it } from 'vitest'
import { defaultUserUiConfig, parseUserUiConfig, userUiConfigStorageKey } from '../../app/utils/user-ui-config'

const stored = (record: unknown) => parseUserUiConfig(JSON.stringify(record))

describe('reading a stored user configuration', () => {
  it.each([
    ['no stored text', null],
    ['text that is not JSON', '{"audio": '],
    ['a JSON list', '[1, 2]'],
    ['a JSON number', '5'],
  ])('gives every default for %s', (_name, text) => {
    expect(parseUserUiConfig(text)).toEqual(defaultUserUiConfig())
  })

  it.each([
    ['a speech speed above the range', { audio: { textToSpeechSpeed: 5 } }, 'audio', 'textToSpeechSpeed', 2],
    ['a speech speed below the range', { audio: { textToSpeechSpeed: 0.1 } }, 'audio', 'textToSpeechSpeed', 0.5],
    ['a speech speed that is not a number', { audio: { textToSpeechSpeed: '1.5' } }, 'audio', 'textToSpeechSpeed', 1],
    ['a speech speed inside the range', { audio: { textToSpeechSpeed: 1.25 } }, 'audio', 'textToSpeechSpeed', 1.25],
    ['talk-over "headphones"', { audio: { talkOver: 'headphones' } }, 'audio', 'talkOver', 'always'],
    ['talk-over "off"', { audio: { talkOver: 'off' } }, 'audio', 'talkOver', 'off'],
    ['an unknown talk-over mode', { audio: { talkOver: 'sometimes' } }, 'audio', 'talkOver', 'always'],
    ['the old interrupt flag on', { audio: { interruptByTalking: true } }, 'audio', 'talkOver', 'always'],
    ['the old interrupt flag off', { audio: { interruptByTalking: false } }, 'audio', 'talkOver', 'off'],
    ['talk-over next to the old flag', { audio: { talkOver: 'always', interruptByTalking: false } }, 'audio', 'talkOver', 'always'],
    ['voice on without the follow setting', { audio: { enabled: true } }, 'audio', 'followAppLanguage', false],
    ['voice off without the follow setting', { audio: { enabled: false } }, 'audio', 'followAppLanguage', true],
    ['voice on with the follow setting', { audio: { enabled: true, followAppLanguage: true } }, 'audio', 'followAppLanguage', true],
    ['a blank shortcut', { audio: { liveShortcut: '   ' } }, 'audio', 'liveShortcut', 'Alt+Space'],
    ['the shortcut turned off', { audio: { liveShortcut: 'off' } }, 'audio', 'liveShortcut', 'off'],
    ['an unknown understanding model', { audio: { understandingModel: 'large' } }, 'audio', 'understandingModel', 'small'],
    ['a long pause', { audio: { pauseBeforeAnswer: 'long' } }, 'audio', 'pauseBeforeAnswer', 'long'],
    ['a live target of the last thread', { audio: { liveTarget: 'last-thread' } }, 'audio', 'liveTarget', 'last-thread'],
    ['a language that is not text', { audio: { language: 7 } }, 'audio', 'language', 'en'],
    ['compact density', { appearance: { density: 'compact' } }, 'appearance', 'density', 'compact'],
    ['an unknown text size', { appearance: { textSize: 'huge' } }, 'appearance', 'textSize', 'default'],
    ['small images', { images: { reduction: 'small' } }, 'images', 'reduction', 'small'],
    ['a notification flag that is not boolean', { notifications: { decisions: 'yes' } }, 'notifications', 'decisions', true],
    ['the end sound on', { notifications: { soundEnded: true } }, 'notifications', 'soundEnded', true],
  ] as const)('reads %s', (_name, record, section, field, expected) => {
    expect((stored(record)[section] as unknown as Record<string, unknown>)[field]).toBe(expected)
  })

  it('keeps valid fields next to a wrong one and gives defaults to sections that are not records', () => {
    const config = stored({ audio: { enabled: true, voiceSounds: 'loud' }, appearance: 'compact', notifications: null })
    expect(config.audio.enabled).toBe(true)
    expect(config.audio.voiceSounds).toBe(true)
    expect(config.appearance).toEqual(defaultUserUiConfig().appearance)
    expect(config.notifications).toEqual(defaultUserUiConfig().notifications)
  })

  it('reads its own output back unchanged', () => {
    const config = stored({ audio: { enabled: true, followAppLanguage: true, textToSpeechSpeed: 1.5 }, images: { reduction: 'original' } })
    expect(parseUserUiConfig(JSON.stringify(config))).toEqual(config)
  })
})

describe('the storage key of a user configuration', () => {
  it('encodes the endpoint without its final slash and the user id', () => {
    expect(userUiConfigStorageKey(' https://team.example.org/api/v1/ ', 'user 1'))
      .toBe(`quorbital:user-ui-config:v1:${encodeURIComponent('https://team.example.org/api/v1:user 1')}`)
  })

  it('removes only one final slash', () => {
    expect(userUiConfigStorageKey('http://localhost:5173//', 'u')).toBe(`quorbital:user-ui-config:v1:${encodeURIComponent('http://localhost:5173/:u')}`)
  })

  it('is none without a user', () => {
    expect(userUiConfigStorageKey('http://localhost:5173/api/v1', null)).toBeNull()
  })
})
