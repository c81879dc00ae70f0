import { beforeEach, describe, expect, it } from 'vitest'
import { mcpCallProgress, mcpViewKept, mergedArtifacts, recordCallProgress, recordViewKept } from '../../app/composables/mcp/mcpLive'
import { frameAddress } from '../../app/composables/mcp/useMcpAppFrame'
import { callsWithMcpResults, stoppableMcpCalls, type WorkCall } from '../../app/utils/research/work-log'

beforeEach(() => {
  mcpCallProgress.clear()
  mcpViewKept.clear()
})

describe('the live MCP maps', () => {
  it.each([
    ['a full event', { toolCallId: 'c', server: 'maps', tool: 'route', progress: 2, total: 5, message: '  Routing  ' }, { toolCallId: 'c', server: 'maps', tool: 'route', progress: 2, total: 5, message: 'Routing' }],
    ['a zero total and a blank message', { toolCallId: 'c', progress: 1, total: 0, message: ' ' }, { toolCallId: 'c', progress: 1 }],
  ])('keeps %s', (_, event, kept) => {
    recordCallProgress(event)
    expect(mcpCallProgress.get('c')).toEqual(expect.objectContaining(kept))
    expect(Object.keys(mcpCallProgress.get('c')!).filter(key => mcpCallProgress.get('c')![key as keyof typeof kept] !== undefined).sort()).toEqual(Object.keys(kept).sort())
  })

  it.each([
    ['without a tool call id', { progress: 1 }],
    ['with a numeric tool call id', { toolCallId: 7, progress: 1 }],
    ['with a text progress', { toolCallId: 'c', progress: '1' }],
    ['that is no object', 'progress'],
  ])('ignores an event %s', (_, event) => {
    recordCallProgress(event)
    expect(mcpCallProgress.size).toBe(0)
  })

  it('merges kept artifacts by id, the first occurrence winning', () => {
    recordViewKept({ toolCallId: 'c', artifacts: [{ id: 'a', name: 'first' }] })
    recordViewKept({ toolCallId: 'c', artifacts: [{ id: 'a', name: 'second' }, { id: 'b', name: 'other' }, { name: 'no id' }] })
    expect(mcpViewKept.get('c')).toEqual([{ id: 'a', name: 'first' }, { id: 'b', name: 'other' }])
    expect(mergedArtifacts([{ id: 'x' }], undefined, [{ id: 'x', name: 'later' }, { id: 'y' }])).toEqual([{ id: 'x' }, { id: 'y' }])
  })

  it('builds the frame address from the endpoint and the encoded ticket', () => {
    expect(frameAddress('http://127.0.0.1:9/api/v1/', 'a/b+c')).toBe('http://127.0.0.1:9/api/v1/mcp-views/a%2Fb%2Bc')
  })
})

describe('MCP calls in a work log', () => {
  const call = (id: string, tool: string, status: WorkCall['status'], extra: Partial<WorkCall> = {}): WorkCall =>
    ({ id, tool, status, title: id, icon: 'i-lucide-plug', ...extra })

  it('offers a stop only for running MCP calls with a tool call id', () => {
    const calls = [
      call('a', 'mcp_call', 'running', { toolCallId: 't1' }), call('b', 'mcp__maps__route', 'running', { toolCallId: 't2' }),
      call('c', 'mcp__maps__route', 'running'), call('d', 'file_read', 'running', { toolCallId: 't3' }), call('e', 'mcp_call', 'completed', { toolCallId: 't4' }),
    ]
    expect(stoppableMcpCalls(calls).map(found => found.id)).toEqual(['a', 'b'])
  })

  it('shows results that have a view, artifacts, images, files or links', () => {
    const calls = [
      call('view', 'mcp_call', 'completed', { mcp: { view: true } }), call('files', 'mcp_call', 'completed', { mcp: { files: [{}] } }),
      call('empty', 'mcp_call', 'completed', { mcp: { links: [], status: 'success' } }), call('none', 'mcp_call', 'completed'),
    ]
    expect(callsWithMcpResults(calls).map(found => found.id)).toEqual(['view', 'files'])
  })
})
