import { describe, expect, it } from 'vitest'
import { createAppI18n } from '../../i18n/setup'
import type { ResearchEvent, ResearchMessage } from '../../app/utils/research/types'
import {
  callGroupSummary, callSucceeded, mergeExecutionMessages, placesChanged, redactedValue, researchEventIcon, researchEventLine,
  researchEventStatusColour, researchEventStatusIcon, researchExecutionMessage, workGroups, workLogEntries, workMessages,
  type WorkCall, type WorkEntry,
} from '../../app/utils/research/work-log'

const { t } = createAppI18n().global
const call = (id: string, status: WorkCall['status'] = 'completed', extra: Partial<WorkCall> = {}): WorkCall =>
  ({ id, tool: 'file_read', title: `Read ${id}`, icon: 'i-lucide-file-text', status, ...extra })
const entry = (value: WorkCall): WorkEntry => ({ kind: 'call', call: value })
const event = (type: string, metadata: Record<string, unknown> = {}, sequence = 1): ResearchEvent =>
  ({ id: `ev${sequence}`, researchRunId: 'run', sequence, type, metadata, createdAt: new Date(Date.UTC(2026, 0, 1, 9, 0, sequence)).toISOString() })

describe('grouping work', () => {
  it('gives a running call a group of its own', () => {
    const groups = workGroups([entry(call('A')), entry(call('B', 'running')), entry(call('C'))])
    expect(groups.map(group => (group.kind === 'calls' ? group.calls.map(c => c.id) : group.id))).toEqual([['A'], ['B'], ['C']])
  })

  it('lets text stand alone and joins consecutive calls', () => {
    const groups = workGroups([entry(call('A')), entry(call('B', 'failed')), { kind: 'text', id: 't', text: 'Now tests' }, entry(call('C'))])
    expect(groups.map(group => (group.kind === 'calls' ? group.calls.map(c => c.id) : group.text))).toEqual([['A', 'B'], 'Now tests', ['C']])
  })

  it.each([
    ['five calls', [call('a'), call('b'), call('c'), call('d'), call('e')], 'completed', '5 tool calls · Read a · Read b · and 3 more'],
    ['one failed and one running', [call('a', 'failed'), call('b', 'running')], 'running', '2 tool calls · 1 failed · 1 running · Read a · Read b'],
    ['one failed', [call('a'), call('b', 'failed')], 'failed', '2 tool calls · 1 failed · Read a · Read b'],
  ])('summarises %s', (_, calls, status, text) => {
    const summary = callGroupSummary(calls, t)
    expect(summary).toMatchObject({ status, text })
    expect(summary.tooltip.split('\n')).toEqual(calls.map(c => c.title))
  })
})

describe('places a group changed', () => {
  it.each([
    ['plain output', 'Saved', true],
    ['empty output', undefined, true],
    ['output that is not JSON', '{broken', true],
    ['"Refused"', '  Refused: the kind is unknown', false],
    ['"Invalid "', 'Invalid arguments', false],
    ['"Tool error"', 'Tool error: boom', false],
    ['"Error:"', 'Error: nope', false],
    ['"Denied"', 'Denied by the user', false],
    ['approved false', '{"approved":false}', false],
    ['a refused status', '{"status":"refused"}', false],
    ['a needs_ status', '{"status":"needs_approval"}', false],
    ['a timed-out status', '{"status":"timed_out"}', false],
    ['a success status', '{"status":"ok"}', true],
  ])('judges %s', (_, output, succeeded) => {
    expect(callSucceeded(output)).toBe(succeeded)
  })

  it('counts notes and plan changes of completed calls that succeeded', () => {
    const places = placesChanged([
      call('1', 'completed', { tool: 'knowledge_store', output: 'ok' }),
      call('2', 'completed', { tool: 'knowledge_store', output: 'Refused' }),
      call('3', 'running', { tool: 'knowledge_store' }),
      call('4', 'completed', { tool: 'knowledge_update' }),
      call('5', 'completed', { tool: 'createTasks' }),
      call('6', 'completed', { tool: 'updateMilestone' }),
      call('7', 'completed', { tool: 'linkEntities' }),
      call('8', 'failed', { tool: 'deleteFeature' }),
      call('9', 'completed', { tool: 'createSpecificationDraft' }),
    ])
    expect(places).toEqual({ notesAdded: 1, notesChanged: 1, planChanges: 3 })
  })
})

describe('research event lines', () => {
  it.each([
    ['a read with a list', event('tool_call.completed', { toolName: 'readTasks', output: [1, 2] }), 'Read Tasks (2 records)'],
    ['a read of one record in a wrapper', event('tool_call.completed', { toolName: 'readProjects', output: { status: 'success', value: { id: 1 } } }), 'Read Project (1 record)'],
    ['a read without count', event('tool_call.completed', { toolName: 'readInsights', output: null }), 'Read Insights'],
    ['a denied read', event('tool_call.completed', { toolName: 'readMilestones', output: { status: 'denied' } }), 'Read Milestones'],
    ['a creation waiting', event('tool_call.started', { toolName: 'createTask' }), 'Review Task Creation'],
    ['a failed update', event('tool_call.failed', { toolName: 'updateMilestone' }), 'Milestone Update Failed'],
    ['a cancelled deletion', event('interaction.cancelled', { toolName: 'deleteInsight' }), 'Insight Deletion Cancelled'],
    ['a refused creation', event('tool_call.completed', { toolName: 'createTask', output: { approved: false } }), 'Task Not Created'],
    ['a creation with a title', event('tool_call.completed', { toolName: 'createTask', output: { entity: { title: 'Login' } } }), 'Task Created · Login'],
    ['a deletion without title', event('tool_call.completed', { toolName: 'deleteTask', output: { title: 'Old' } }), 'Task Deleted'],
    ['a question waiting', event('interaction.pending', { toolName: 'answerOptions' }), 'Waiting for your answer'],
    ['a question answered', event('interaction.resolved', { toolName: 'answerOptions' }), 'Answer Received'],
    ['a note change answered', event('interaction.resolved', { toolName: 'approveNoteChange' }), 'Note change answered'],
    ['an MCP approval waiting', event('interaction.pending', { toolName: 'approveMcpCall', serverName: 'maps', tool: 'route' }), 'Allow maps · route?'],
    ['an MCP approval without names', event('interaction.resolved', { toolName: 'approveMcpCall' }), 'MCP tool answered'],
    ['a named MCP tool', event('tool_call.completed', { toolName: 'mcp__maps__route' }), 'maps · route'],
    ['finding MCP tools', event('tool_call.completed', { toolName: 'mcp_find_tools' }), 'Find MCP tools'],
    ['an MCP call', event('tool_call.completed', { toolName: 'mcp_call', arguments: { server: 'maps', tool: 'route' } }), 'maps · route'],
    ['a link waiting', event('tool_call.started', { toolName: 'linkEntities' }), 'Review Link'],
    ['a known tool', event('tool_call.started', { toolName: 'shell_execute', arguments: '{"command":"make"}' }), 'Ran make — running'],
    ['another tool', event('tool_call.completed', { name: 'fetchRemote_page-2' }), 'Fetch Remote Page 2'],
    ['a run start', event('run.started'), 'Research run started'],
    ['a run failure', event('run.failed'), 'Research run failed'],
    ['an interaction', event('interaction.pending'), 'Research interaction · waiting for response'],
    ['an unknown type', event('custom.thing_done'), 'Research interaction · custom · thing done'],
  ])('reads %s', (_, given, line) => {
    expect(researchEventLine(given)).toBe(line)
  })

  it.each([
    ['readTasks', 'tool_call.completed', 'i-lucide-search'], ['createTask', 'tool_call.completed', 'i-lucide-plus'],
    ['updateTask', 'tool_call.completed', 'i-lucide-pencil'], ['deleteTask', 'tool_call.completed', 'i-lucide-trash-2'],
    ['linkEntities', 'tool_call.completed', 'i-lucide-link'], ['shell_execute', 'tool_call.completed', 'i-lucide-terminal'],
    ['answerOptions', 'interaction.pending', 'i-lucide-message-circle-question'], ['mcp__a__b', 'tool_call.completed', 'i-lucide-plug'],
    ['approveMcpCall', 'interaction.pending', 'i-lucide-plug'], ['', 'run.started', 'i-lucide-bot'], ['other', 'tool_call.completed', 'i-lucide-wrench'],
  ])('gives %s the icon', (toolName, type, icon) => {
    expect(researchEventIcon(event(type, { toolName }))).toBe(icon)
  })

  it.each([
    ['tool_call.started', 'i-lucide-loader-circle', 'primary'], ['interaction.pending', 'i-lucide-clock', 'primary'],
    ['run.failed', 'i-lucide-circle-x', 'error'], ['run.cancelled', 'i-lucide-circle-stop', 'neutral'],
    ['tool_call.completed', 'i-lucide-circle-check', 'success'], ['interaction.resolved', 'i-lucide-circle-check', 'success'],
    ['agent.text', 'i-lucide-circle-help', 'neutral'],
  ])('marks %s', (type, icon, colour) => {
    expect([researchEventStatusIcon(type), researchEventStatusColour(type)]).toEqual([icon, colour])
  })

  it('merges two events of one call into the completed line at the first time', () => {
    const started = researchExecutionMessage(event('tool_call.started', { toolCallId: 'c', toolName: 'createTask', arguments: { title: 'A' } }, 5))
    const completed = researchExecutionMessage(event('tool_call.completed', { toolCallId: 'c', toolName: 'createTask', output: { title: 'A' } }, 9))
    const merged = mergeExecutionMessages([completed, started])
    expect(merged).toHaveLength(1)
    expect(merged[0]).toMatchObject({
      id: 'research-event:run:tool:c', content: 'Task Created · A', timestamp: completed.timestamp,
      researchEvent: { sequence: 9, type: 'tool_call.completed', metadata: { arguments: { title: 'A' }, output: { title: 'A' } } },
    })
    expect(mergeExecutionMessages([started, completed])[0]).toMatchObject({ content: 'Task Created · A', timestamp: started.timestamp })
  })

  it('drops the completed run', () => {
    const lines = mergeExecutionMessages([researchExecutionMessage(event('run.started', {}, 1)), researchExecutionMessage(event('run.completed', {}, 2))])
    expect(lines).toEqual([])
  })
})

describe('work entries', () => {
  it('turns research messages into calls and text, and other messages end a work message', () => {
    const messages: ResearchMessage[] = [
      { id: 'u', role: 'user', content: 'go', timestamp: 't0' },
      researchExecutionMessage(event('agent.text', { text: 'Looking' }, 1)),
      researchExecutionMessage(event('tool_call.failed', { toolCallId: 'x', toolName: 'shell_execute', arguments: { command: 'ls | wc' }, error: 'boom', status: 'failed' }, 2)),
      researchExecutionMessage(event('tool_call.completed', { toolCallId: 'y', toolName: 'file_read', arguments: { filename: 'a' }, value: { size: 2 } }, 3)),
      { id: 'a', role: 'assistant', content: 'done', timestamp: 't9' },
    ]
    const shown = workMessages(messages)
    expect(shown.map(message => message.id)).toEqual(['u', 'work:research-event:run:event:ev1', 'a'])
    expect(shown[1]!.work).toEqual([
      { kind: 'text', id: 'research-event:run:event:ev1', text: 'Looking' },
      { kind: 'call', call: expect.objectContaining({ status: 'failed', detail: 'ls | wc', icon: 'i-lucide-terminal', output: 'boom', toolCallId: 'x', input: '{\n  "command": "ls | wc"\n}' }) },
      { kind: 'call', call: expect.objectContaining({ title: 'Read a', status: 'completed', output: '{\n  "size": 2\n}' }) },
    ])
  })

  it('turns run progress into entries', () => {
    expect(workLogEntries([
      { kind: 'assistant', content: '  ' },
      { kind: 'assistant', id: 'm', content: 'Planning' },
      { kind: 'tool', call: { id: 'c', name: 'shell_execute', status: 'running', arguments: '{"command":"make && make test"}', outputTail: 'ok' } },
    ])).toEqual([
      { kind: 'text', id: 'm', text: 'Planning' },
      { kind: 'call', call: { id: 'c', tool: 'shell_execute', title: 'Ran shell command — running', detail: 'make && make test', icon: 'i-lucide-terminal', status: 'running', input: '{"command":"make && make test"}', output: 'ok' } },
    ])
  })

  it('shows input and output with secret spans replaced and the rest kept', () => {
    expect(redactedValue('{"command":"deploy --token abc123 --env prod"}')).toBe('{"command":"deploy [redacted] --env prod"}')
    expect(redactedValue('cloned https://ann:pw@host.test/r.git\nAuthorization: Bearer xyz')).toBe('cloned https://[redacted]@host.test/r.git\nAuthorization: [redacted]')
    expect(redactedValue(undefined)).toBeUndefined()
  })
})
