import { describe, expect, it } from 'vitest'
import { contentMarkdown, embeddedJsonBlocks, fenced, rawJson, requestMessages } from '../../app/utils/report-debug'

describe('debug conversion', () => {
  it('turns JSON inside a JSON text into one fenced block', () => {
    const inner = JSON.stringify({ a: 1 })
    expect(contentMarkdown(JSON.stringify(JSON.stringify(inner)))).toBe('```json\n{\n  "a": 1\n}\n```')
  })

  it.each([
    ['no backticks', 'x', '```'],
    ['backticks inside a fence', 'a ```` b', '`````'],
    ['a short run', 'a ` b', '```'],
  ])('fences text with %s', (_name, text, fence) => {
    expect(fenced(text).startsWith(`${fence}json\n`)).toBe(true)
    expect(fenced(text).endsWith(`\n${fence}`)).toBe(true)
  })

  it('replaces embedded objects, leaving brackets inside strings and non-JSON alone', () => {
    const text = 'See {"path": "a}b[", "n": [1]} and {not json} then [2, 3].'
    const converted = embeddedJsonBlocks(text)
    expect(converted).toContain('"path": "a}b["')
    expect(converted).toContain('{not json}')
    expect(converted.match(/```json/g)).toHaveLength(2)
  })

  it('writes what cannot be serialised as a marker', () => {
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    expect(rawJson(cyclic)).toBe('[Unserializable value]')
  })

  it('leaves out system and tool messages and puts each tool answer under its call', () => {
    const [messages] = requestMessages([{ messages: [
      { role: 'system', content: 'secret rules' },
      { role: 'assistant', content: '', tool_calls: [{ id: 'c1', function: { name: 'read_file', arguments: '{"path":"x"}' } }, { id: 'c2', function: {} }] },
      { role: 'tool', tool_call_id: 'c1', content: 'file body' },
      { role: 'user', content: 'thanks' },
    ] }])
    expect(messages!.map(message => message.role)).toEqual(['ASSISTANT', 'USER'])
    expect(messages![0]!.toolCalls).toEqual([
      { id: 'c1', label: 'read_file({ "path": "x" })', answer: 'file body' },
      { id: 'c2', label: 'Tool call({})', answer: null },
    ])
  })
})
