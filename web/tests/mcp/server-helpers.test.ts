import { describe, expect, it } from 'vitest'
import { modelChoiceItems } from '../../app/utils/mcp/model-choices'
import { isAlreadyHere, mcpPresets } from '../../app/utils/mcp/presets'
import { mcpFormFieldsOf, mcpFormValue } from '../../app/utils/mcp/server-form'
import {
  isWebAddress, joinArgs, mcpCallOf, mcpServerCommandLine, mcpServerJson, mcpServerPayload, mcpServerSlug, mcpServersViewOf,
  mcpStatusLook, mcpToolSummary, moveItem, parsePairs, splitArgs,
} from '../../app/utils/mcp/server-helpers'
import type { McpServerView } from '../../app/utils/mcp/server-types'
import { translateEnglish } from '../../i18n/translate'

const t = translateEnglish

describe('server names and ids', () => {
  it.each([
    ['!!!', 'server'],
    ['  ComfyUI local  ', 'ComfyUI-local'],
    ['Draw Things: v2', 'Draw-Things-v2'],
    ['a'.repeat(80), 'a'.repeat(64)],
  ])('%j gets the id %j', (name, id) => {
    expect(mcpServerSlug(name)).toBe(id)
  })
})

describe('arguments and pairs', () => {
  it.each([
    [['-y', 'mcp-drawthings'], '-y mcp-drawthings'],
    [['--root', '/home/me/My Files', 'x'], '--root "/home/me/My Files" x'],
    [[], ''],
  ])('%j round-trips through %j', (args, line) => {
    expect(joinArgs(args)).toBe(line)
    expect(splitArgs(line)).toEqual(args)
  })

  it('reads single-quoted runs too', () => {
    expect(splitArgs(`--name 'two words' plain`)).toEqual(['--name', 'two words', 'plain'])
  })

  it.each([
    ['A=1\n\n  B = two = 2 \nnoseparator\n=value', '=', { A: '1', B: 'two = 2' }],
    ['Authorization: Bearer ${TOKEN}\nX-Empty:', ':', { 'Authorization': 'Bearer ${TOKEN}', 'X-Empty': '' }],
    ['   \n', '=', undefined],
  ] as const)('parsePairs(%j, %j)', (text, separator, pairs) => {
    expect(parsePairs(text, separator)).toEqual(pairs)
  })
})

describe('list helpers', () => {
  it.each([
    [['a', 'b', 'c', 'd'], 'a', 2, ['b', 'a', 'c', 'd']],
    [['a', 'b', 'c', 'd'], 'd', 0, ['d', 'a', 'b', 'c']],
    [['a', 'b', 'c', 'd'], 'b', 4, ['a', 'c', 'd', 'b']],
    [['a', 'b'], 'x', 0, ['a', 'b']],
  ])('moveItem(%j, %j, %i)', (keys, key, target, moved) => {
    expect(moveItem(keys, key, target)).toEqual(moved)
  })

  it('counts a plain list answer as the app servers', () => {
    expect(mcpServersViewOf([{ id: 'a' }])).toEqual({ app: [{ id: 'a' }], project: [], repository: [] })
  })

  it.each([['connected', 'Connected', 'success'], ['waiting_for_trust', 'Waiting for trust', 'warning'], ['weird', 'Off', 'neutral']])('status %s reads %s', (status, label, color) => {
    const look = mcpStatusLook(status)
    expect([t(look.labelKey), look.color]).toEqual([label, color])
  })
})

const tool = (name: string, enabled = true) => ({ name, enabled })

describe('the tool summary', () => {
  it.each([
    [{ tools: [] }, 'No tools known yet'],
    [{ tools: [tool('a')], groups: [{ key: 'g', name: 'G', tools: ['a'], on: true }], toolTokens: 120 }, '1 tool · agents get 1 · ~120 tokens'],
    [{
      tools: [tool('a'), tool('b', false), tool('c')],
      groups: [{ key: 'g', name: 'G', tools: ['a', 'b'], on: true }, { key: 'h', name: 'H', tools: ['a', 'c'], on: false }],
      toolTokens: 1250,
    }, '3 tools in 2 groups · agents get 1 · ~1.3k tokens'],
  ])('%#: %s', (server, summary) => {
    expect(mcpToolSummary(server, t)).toBe(summary)
  })
})

const server = (extra: Partial<McpServerView> = {}): McpServerView => ({
  id: 'fake', name: 'Fake', scope: 'app', transport: 'stdio', command: 'node', args: ['server.js', ''], env: { API_KEY: '••••' },
  enabled: true, status: 'connected', tools: [{ name: 't1', enabled: false }, { name: 't2', enabled: true, allowed: true }], ...extra,
})

describe('payload and JSON', () => {
  it('gives the editable form with tools not enabled and those allowed', () => {
    expect(mcpServerPayload(server())).toEqual({
      id: 'fake', name: 'Fake', transport: 'stdio', command: 'node', args: ['server.js', ''], env: { API_KEY: '••••' }, enabled: true,
      disabledTools: ['t1'], allowedTools: ['t2'],
    })
    expect(mcpServerCommandLine(server())).toBe('node server.js')
  })

  it('writes an address server as an http entry', () => {
    const config = mcpServerPayload(server({ transport: 'http', command: '', args: [], env: {}, url: 'https://h/mcp', headers: { A: 'b' } }))
    expect(JSON.parse(mcpServerJson(config))).toEqual({ mcpServers: { fake: { type: 'http', url: 'https://h/mcp', headers: { A: 'b' } } } })
  })
})

describe('the server form value', () => {
  const fields = (extra = {}) => ({ ...mcpFormFieldsOf(null), name: 'Fake', command: 'node', ...extra })

  it.each([
    ['a blank command', fields({ command: '  ' }), true],
    ['a blank name', fields({ name: ' ' }), true],
    ['an address server without address', fields({ transport: 'http', command: '' }), true],
    ['a start timeout of 301 s', fields({ startSeconds: '301' }), true],
    ['a command server without the right to add one', fields(), false],
  ] as const)('%s gives no value', (_, form, allowed) => {
    expect(mcpFormValue(form, null, allowed)).toBeNull()
  })

  it('sends seconds as milliseconds and reads the pairs and arguments', () => {
    expect(mcpFormValue(fields({ args: 'server.js --tools 3', env: 'API_KEY=abc', startSeconds: '2.5', callSeconds: '' }), null, true)).toEqual({
      id: 'Fake', name: 'Fake', transport: 'stdio', command: 'node', args: ['server.js', '--tools', '3'], env: { API_KEY: 'abc' },
      enabled: true, disabledTools: [], allowedTools: [], startTimeoutMs: 2500,
    })
  })

  it('keeps the edited server id, switch and tool lists, and shows its timeouts in seconds', () => {
    const initial = { ...mcpServerPayload(server()), enabled: false, startTimeoutMs: 20_000 }
    const form = mcpFormFieldsOf(initial)
    expect(form.startSeconds).toBe('20')
    expect(mcpFormValue({ ...form, name: 'Renamed' }, initial, true)).toMatchObject({ id: 'fake', name: 'Renamed', enabled: false, disabledTools: ['t1'], env: { API_KEY: '••••' } })
  })
})

describe('presets', () => {
  const drawThings = mcpPresets.find(preset => preset.id === 'drawthings')!.server
  it.each([
    ['the same id in other letters', [{ id: 'DrawThings', transport: 'http' as const, url: 'https://x' }], true],
    ['the same command and arguments under another id', [{ id: 'mine', transport: 'stdio' as const, command: 'npx', args: ['-y', 'mcp-drawthings'] }], true],
    ['another package', [{ id: 'mine', transport: 'stdio' as const, command: 'npx', args: ['-y', 'other'] }], false],
  ])('%s is already here: %s', (_, existing, here) => {
    expect(isAlreadyHere(drawThings, existing)).toBe(here)
  })

  it('finds an address equal but for trailing slashes', () => {
    const context7 = mcpPresets.find(preset => preset.id === 'context7')!.server
    expect(isAlreadyHere(context7, [{ id: 'docs', transport: 'http', url: `${context7.url}//` }])).toBe(true)
  })
})

describe('addresses and calls from the service', () => {
  it.each([['https://id.example/sign-in', true], ['http://127.0.0.1:9/x', true], ['javascript:alert(1)', false], ['file:///etc/passwd', false], ['not a url', false]])('%s may be opened: %s', (address, opened) => {
    expect(isWebAddress(address)).toBe(opened)
  })

  it.each([
    [{ name: 'mcp_call', output: '{"server":"s","tool":"t","status":"ok","text":"x"}', toolCallId: 'c1' }, { server: 's', tool: 't', status: 'ok', text: 'x', toolCallId: 'c1' }],
    [{ name: 'mcp__draw__make', output: { server: 's', tool: 't', status: 'ok' } }, { server: 's', tool: 't', status: 'ok' }],
    [{ name: 'mcp_call', output: '{"server":"s","tool":"t"}' }, undefined],
    [{ name: 'file_read', output: { server: 's', tool: 't', status: 'ok' } }, undefined],
    [{ name: 'mcp_call', output: 'not json' }, undefined],
  ])('mcpCallOf %#', (call, found) => {
    expect(mcpCallOf(call)).toEqual(found)
  })
})

describe('model choices', () => {
  it('lists the models, then chosen ids the listing lacks, once each', () => {
    expect(modelChoiceItems([{ id: 'fast-1', name: 'Fast', description: 'Quick' }, { id: 'edit-3' }], { default: 'typed-9', usual: ['edit-3', 'typed-9', 'old-2'] })).toEqual([
      { label: 'Fast · fast-1', value: 'fast-1', description: 'Quick' },
      { label: 'edit-3', value: 'edit-3' },
      { label: 'typed-9', value: 'typed-9' },
      { label: 'old-2', value: 'old-2' },
    ])
  })
})
