import { effectScope } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const push = vi.fn()
vi.mock('vue-router', () => ({ useRouter: () => ({ push }) }))
const { useNotePreviewPin } = await import('../../app/composables/useNotePreviewPin')

describe('opening a note from a list', () => {
  let scope: ReturnType<typeof effectScope>
  let opener: ReturnType<typeof useNotePreviewPin>
  beforeEach(() => {
    vi.useFakeTimers()
    push.mockClear()
    scope = effectScope()
    opener = scope.run(() => useNotePreviewPin('p 1'))!
  })
  afterEach(() => {
    scope.stop()
    vi.useRealTimers()
  })

  it('previews a note 220 ms after the click, a newer click taking its place', () => {
    opener.preview('a')
    vi.advanceTimersByTime(200)
    opener.preview('b', 'edit')
    vi.advanceTimersByTime(219)
    expect(push).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(push.mock.calls).toEqual([['/v2/projects/p%201/notes/b?preview=1&pane=edit']])
  })

  it('pins a note at once and drops the pending preview', () => {
    opener.preview('a')
    opener.pin('a')
    vi.advanceTimersByTime(500)
    expect(push.mock.calls).toEqual([['/v2/projects/p%201/notes/a']])
  })

  it('drops a pending preview when the list goes away', () => {
    opener.preview('a')
    scope.stop()
    vi.advanceTimersByTime(500)
    expect(push).not.toHaveBeenCalled()
  })
})
