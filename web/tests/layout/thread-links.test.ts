import { describe, expect, it } from 'vitest'
import { threadLinkForDrawer, type ThreadLinkContext } from '../../app/utils/thread-links'
import { workspaceShortcutOf } from '../../app/composables/useWorkspaceKeyboard'

const context = (changes: Partial<ThreadLinkContext> = {}): ThreadLinkContext => ({
  drawerMounted: true,
  currentProjectId: 'p1',
  knownProject: id => id === 'p1',
  hasThreadTab: (_project, session) => session === 'tabbed',
  ...changes,
})

describe('thread links', () => {
  it.each([
    ['a thread of the current project', '/projects/p1/threads/s1', 'ideas', context(), 's1'],
    ['with its thread tab open', '/projects/p1/threads/tabbed', 'ideas', context(), null],
    ['a new thread', '/projects/p1/threads/new', 'ideas', context(), null],
    ['another project', '/projects/p2/threads/s1', 'ideas', context({ knownProject: () => true }), null],
    ['an unknown project', '/projects/p1/threads/s1', 'ideas', context({ knownProject: () => false }), null],
    ['the first navigation', '/projects/p1/threads/s1', undefined, context(), null],
    ['while no drawer is mounted', '/projects/p1/threads/s1', 'ideas', context({ drawerMounted: false }), null],
    ['an undecodable session', '/projects/p1/threads/%E0%A4%A', 'ideas', context(), null],
    ['a workspace thread address', '/v2/projects/p1/threads/s1', 'ideas', context(), null],
  ])('%s', (_name, path, fromName, linkContext, expected) => {
    expect(threadLinkForDrawer(path, fromName, 'projects-id-threads-sessionId', linkContext)).toBe(expected)
  })
})

describe('the browser shortcuts of the layout', () => {
  const press = (init: KeyboardEventInit) => workspaceShortcutOf(new KeyboardEvent('keydown', init))
  it.each([
    [{ key: 'b', code: 'KeyB', ctrlKey: true }, 'rail'],
    [{ key: 'b', code: 'KeyB', metaKey: true }, 'rail'],
    [{ key: 'и', code: 'KeyB', ctrlKey: true }, 'rail'],
    [{ key: 'b', code: 'KeyB', ctrlKey: true, altKey: true }, 'assistant'],
    [{ key: 'B', code: 'KeyB', ctrlKey: true, shiftKey: true }, null],
    [{ key: 'b', code: 'KeyB' }, null],
    [{ key: 'n', code: 'KeyN', ctrlKey: true }, null],
  ])('%j gives %s', (init, expected) => {
    expect(press(init)).toBe(expected)
  })
})
