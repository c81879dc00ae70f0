import { describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import { spokenApprovals, type HeardAnswer, type PendingToolCall } from '../../app/composables/voice/useSpokenApprovals'

const shellCall: PendingToolCall = { toolCallId: 'c1', name: 'approveShellCommand', args: {} }

function setUp(call: PendingToolCall | null = shellCall, flags = { awaiting: true, paused: false }) {
  const pendingCall = ref(call)
  const awaiting = ref(flags.awaiting)
  const paused = ref(flags.paused)
  const prompts: Array<{ prompt: string, answer: (text: string) => Promise<HeardAnswer> }> = []
  const resolved: unknown[] = []
  const stop = spokenApprovals({
    pendingCall, awaiting, paused, language: 'en',
    listen: (prompt, answer) => prompts.push({ prompt, answer }),
    resolve: async (value) => { resolved.push(value); pendingCall.value = null },
  })
  return { pendingCall, awaiting, paused, prompts, resolved, stop }
}

describe('spoken approvals', () => {
  it('asks a waiting call aloud and resolves it with the card\'s value', async () => {
    const { prompts, resolved } = setUp()
    expect(prompts.map(entry => entry.prompt)).toEqual(['I need your decision: run a command. The details are on screen. Say “yes, allow”, or “no”.'])
    expect(await prompts[0]!.answer('yes')).toEqual({ reply: 'This changes something. Say “yes, allow” to go ahead, or “no”.', done: false })
    expect(await prompts[0]!.answer('later')).toEqual({ reply: 'It stays waiting on screen.', done: true })
    expect(await prompts[0]!.answer('yes, allow')).toEqual({ reply: 'Allowed.', done: true })
    expect(resolved).toEqual([{ decision: 'approve' }])
  })

  it('ends listening when the call was resolved elsewhere', async () => {
    const { prompts, pendingCall, resolved } = setUp()
    pendingCall.value = null
    expect(await prompts[0]!.answer('yes, allow')).toEqual({ reply: '', done: true })
    expect(resolved).toEqual([])
  })

  it.each([
    ['paused', { paused: true, awaiting: true }],
    ['not awaiting', { paused: false, awaiting: false }],
  ])('stays quiet while %s, and asks once that ends', async (_case, flags) => {
    const { prompts, paused, awaiting } = setUp(shellCall, flags)
    expect(prompts).toEqual([])
    paused.value = false
    awaiting.value = true
    await nextTick()
    expect(prompts).toHaveLength(1)
  })

  it('asks again for a new call and on resuming', async () => {
    const { prompts, pendingCall, paused } = setUp()
    paused.value = true
    await nextTick()
    paused.value = false
    await nextTick()
    pendingCall.value = { toolCallId: 'c2', name: 'deleteTask', args: { title: 'Old' } }
    await nextTick()
    expect(prompts.map(entry => entry.prompt)).toEqual([
      'I need your decision: run a command. The details are on screen. Say “yes, allow”, or “no”.',
      'I need your decision: run a command. The details are on screen. Say “yes, allow”, or “no”.',
      'I need your decision: delete the task “Old”. The details are on screen. Say “yes, allow”, or “no”.',
    ])
  })
})
