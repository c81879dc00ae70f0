import { describe, expect, it } from 'vitest'
import {
  databaseStateOf, formatBytes, llamaServerLabel, loadLabel, loadTitle, parseServiceHealth, uptimeLabel, usedOfTotal,
} from '../../app/utils/service-health'

// Answers the key with its values, so each assertion shows which text was chosen.
const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key)

const healthy = {
  status: 'ok',
  uptime: 3 * 3600 + 25 * 60 + 59,
  system: { memory: { used: 8 * 1024 ** 3, total: 16 * 1024 ** 3, usedPercent: 50 }, cpuCount: 8, loadAverage: [1.234, 0.5, 0.25] },
  checks: { memory: { heapUsed: 50 * 1024 ** 2, heapTotal: 80 * 1024 ** 2 }, llamaServer: { status: 'running', role: 'embedding' } },
}

describe('service health for the status bar', () => {
  it('reads a complete answer', () => {
    const health = parseServiceHealth(healthy)!
    expect(uptimeLabel(health, t)).toBe('3h 25m')
    expect(usedOfTotal(health.memoryUsed, health.memoryTotal)).toBe('8.0 GB / 16.0 GB')
    expect(loadLabel(health)).toBe('1.23 / 8')
    expect(loadTitle(health, t)).toBe('layout.status.loadTitle {"values":"1.23 / 0.50 / 0.25"}')
    expect(usedOfTotal(health.heapUsed, health.heapTotal)).toBe('50 MB / 80 MB')
  })

  it.each([
    ['a text uptime', { ...healthy, uptime: '12' }, 'uptime'],
    ['a text memory', { ...healthy, system: { ...healthy.system, memory: { used: 'x', total: null } } }, 'memory'],
    ['a non-numeric load', { ...healthy, system: { ...healthy.system, loadAverage: ['high'], cpuCount: '8' } }, 'load'],
    ['no system at all', { status: 'ok' }, 'everything'],
  ])('shows a dash, never NaN, for %s', (_name, answer, _field) => {
    const health = parseServiceHealth(answer)!
    const shown = [uptimeLabel(health, t), usedOfTotal(health.memoryUsed, health.memoryTotal), loadLabel(health), loadTitle(health, t)].join(' | ')
    expect(shown).not.toMatch(/NaN|undefined|null/)
    expect(shown).toContain('—')
  })

  it.each([
    ['a list', [1, 2]],
    ['a text', 'ok'],
    ['nothing', null],
  ])('reads %s as no health', (_name, answer) => {
    expect(parseServiceHealth(answer)).toBeNull()
  })

  it('says "Unavailable" without health', () => {
    expect(uptimeLabel(null, t)).toBe('layout.status.unavailable')
    expect(loadTitle(null, t)).toBe('layout.status.loadTitle {"values":"layout.status.unavailable"}')
  })

  it.each([
    [59, '0m'],
    [60 * 59, '59m'],
    [3600, '1h 0m'],
    [26 * 3600 + 61, '26h 1m'],
  ])('labels an uptime of %i seconds as %s', (seconds, label) => {
    expect(uptimeLabel(parseServiceHealth({ status: 'ok', uptime: seconds }), t)).toBe(label)
  })

  it.each([
    [{ status: 'running', role: 'embedding' }, 'layout.quickView.llama.running · embedding'],
    [{ status: 'unavailable', errorCode: 'MODEL_ASSETS_UNAVAILABLE' }, 'layout.quickView.llama.assetsUnavailable'],
    [{ status: 'unavailable', errorCode: 'MODEL_NOT_CONFIGURED', role: 'embedding' }, 'layout.quickView.llama.notConfigured · embedding'],
    [{ status: 'exploded' }, 'layout.quickView.llama.unavailable'],
    [null, 'layout.quickView.llama.unavailable'],
  ])('labels the local model server %j', (server, label) => {
    const health = parseServiceHealth({ status: 'ok', checks: server ? { llamaServer: server } : {} })!
    expect(llamaServerLabel(health.llamaServer, t)).toBe(label)
  })

  it.each([
    [{ status: 'ok', databaseName: 'main' }, { state: 'connected', name: 'main' }],
    [{ status: 'error', databaseName: 'main' }, { state: 'unavailable', name: 'main' }],
    ['<html>', { state: 'unavailable', name: null }],
  ])('reads the database answer %j', (answer, read) => {
    expect(databaseStateOf(answer)).toEqual(read)
  })

  it.each([[0, '0 B'], [1536, '2 KB'], [1024 ** 3 * 1.5, '1.5 GB'], [null, '—'], [-1, '—']])('formats %s bytes as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text)
  })
})
