import { describe, expect, it } from 'vitest'
import { actionFailureText, serverActions, uptimeText } from '../../app/utils/settings/local-servers'

const t = (key: string, values?: Record<string, unknown>) => `${key.replace('settingsPages.localModels.', '')}${values ? ` ${JSON.stringify(values)}` : ''}`
const now = Date.parse('2026-12-27T12:00:00Z')
const startedMinutesAgo = (minutes: number) => new Date(now - minutes * 60_000).toISOString()

describe('local model servers', () => {
  it.each([
    [0, 'justNow'],
    [59, 'minutes {"count":59}'],
    [61, 'hoursMinutes {"hours":1,"minutes":1}'],
    [25 * 60, 'daysHours {"days":1,"hours":1}'],
    [-5, 'justNow'],
  ])('started %s minutes ago reads %s', (minutes, text) => {
    expect(uptimeText(startedMinutesAgo(minutes), now, t)).toBe(text)
  })

  it.each([
    ['stopped without a model path', { status: 'stopped', modelPath: null }, false, { stop: false, start: { label: 'start', disabled: true } }],
    ['stopped with a model path', { status: 'stopped', modelPath: '/m.gguf' }, false, { stop: false, start: { label: 'start', disabled: false } }],
    ['running, while another action runs', { status: 'running', modelPath: '/m.gguf' }, true, { stop: true, start: { label: 'restart', disabled: true } }],
    ['starting', { status: 'starting', modelPath: '/m.gguf' }, false, { stop: false, start: null }],
  ])('%s', (_, server, busy, actions) => {
    expect(serverActions(server, busy)).toEqual(actions)
  })

  it.each([
    ['the read error first', 'Offline', new Error('Boom'), 'stop', 'Offline'],
    ['else the message', '', new Error('Boom'), 'stop', 'Boom'],
    ['else the sentence', '', {}, 'restart', 'restartFailed'],
  ] as const)('a failed action shows %s', (_, readError, failure, action, text) => {
    expect(actionFailureText(readError, failure, action, t)).toBe(text)
  })
})
