import { describe, expect, it } from 'vitest'
import type { SessionMcpServer } from '../../app/composables/mcp/useSessionMcpClient'
import { promptReady, resourceInsertText, sessionPromptCommands, sessionServerLine, sessionToolGiven, sessionToolMode } from '../../app/utils/mcp/session-helpers'

const t = (key: string, values: Record<string, unknown> = {}) => `${key}${Object.keys(values).length ? ` ${JSON.stringify(values)}` : ''}`
const tool = (name: string, on = true) => ({ name, title: name, readOnly: false, allowed: false, on })
const group = (key: string, tools: string[], on = true, support = false) => ({ key, name: key, tools, on, support })

function server(extra: Partial<SessionMcpServer> = {}): SessionMcpServer {
  return { key: 'app:fake', name: 'Fake', status: 'connected', error: null, locked: false, on: true, groups: [], tools: [], ...extra }
}

describe('the line under a thread server', () => {
  it.each([
    ['locked comes first', server({ locked: true, error: 'boom' }), 'mcp.thread.offInSettings'],
    ['then the error', server({ error: 'The server did not answer.' }), 'The server did not answer.'],
    ['tools of one group, counting only those on', server({ tools: [tool('a'), tool('b', false)], groups: [group('images', ['a', 'b']), group('other', []), group('none', [])] }), 'mcp.thread.toolsLine {"n":1}'],
    [
      'groups and the tools in groups that are on; support and gathering groups are not counted',
      server({
        tools: [tool('a'), tool('b'), tool('c'), tool('d')],
        groups: [group('images', ['a']), group('files', ['b'], false), group('helpers', ['c'], true, true), group('other', ['d'])],
      }),
      'mcp.thread.groupsLine {"n":1,"total":2,"tools":3}',
    ],
  ])('%s', (_name, value, expected) => {
    expect(sessionServerLine(value, t)).toBe(expected)
  })

  it('gives a tool in no group when it is on, and one held by any group that is on', () => {
    const value = server({ groups: [group('x', ['a'], false), group('y', ['a'])] })
    expect(sessionToolGiven(value, tool('a'))).toBe(true)
    expect(sessionToolGiven(value, tool('loose'))).toBe(true)
    expect(sessionToolGiven(server({ groups: [group('x', ['a'], false)] }), tool('a'))).toBe(false)
    expect(sessionToolGiven(value, tool('a', false))).toBe(false)
  })
})

describe('prompts and resources in the composer', () => {
  it('makes one slash command per prompt, described by its server', () => {
    const prompts = [
      { server: 'app:fake', serverName: 'Fake', name: 'summarize', command: 'summarize', description: 'Sum up', arguments: [] },
      { server: 'project:docs', serverName: 'Docs', name: 'find', command: 'find', description: '', arguments: [] },
    ]
    expect(sessionPromptCommands(prompts)).toEqual([
      { name: 'summarize', kind: 'mcp-prompt', server: 'app:fake', prompt: 'summarize', description: 'Fake · Sum up' },
      { name: 'find', kind: 'mcp-prompt', server: 'project:docs', prompt: 'find', description: 'Docs' },
    ])
  })

  it('is ready to put a prompt in once every required argument has more than blanks', () => {
    const prompt = { arguments: [{ name: 'topic', description: '', required: true }, { name: 'tone', description: '', required: false }] }
    expect(promptReady(prompt, { topic: '  ', tone: 'calm' })).toBe(false)
    expect(promptReady(prompt, { topic: 'release' })).toBe(true)
  })

  it('says how a tool runs, and what a resource adds to the message', () => {
    expect([sessionToolMode({ readOnly: true, allowed: false }), sessionToolMode({ readOnly: false, allowed: true }), sessionToolMode({ readOnly: false, allowed: false })])
      .toEqual(['readOnly', 'allowed', 'asks'])
    expect(resourceInsertText('plan.md', 'Step one.')).toBe('plan.md:\n\nStep one.')
  })
})
