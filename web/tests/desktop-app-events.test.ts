import { afterEach, describe, expect, it } from 'vitest'
import { startDesktopAppEvents } from '../app/utils/desktop-app-events'

type Handler = (event: { event: string, id: number, payload: unknown }) => void

// The shell's public interface as the injected bridge offers it, with events sent from here.
function installShell({ refuse = [] as string[] } = {}) {
  const listeners = new Map<number, { event: string, handler: Handler }>()
  let nextId = 1
  ;(window as unknown as Record<string, unknown>).__QUORBITAL__ = {
    windowLabel: 'main',
    invoke: () => Promise.resolve(null),
    listen: (event: string, handler: Handler) => {
      if (refuse.includes(event)) return Promise.reject('The event module is not available.')
      const id = nextId++
      listeners.set(id, { event, handler })
      return Promise.resolve(() => { listeners.delete(id); return Promise.resolve(null) })
    },
  }
  return {
    listened: () => [...listeners.values()].map(entry => entry.event).sort(),
    send(event: string, payload: unknown = null) {
      for (const [id, listener] of listeners) if (listener.event === event) listener.handler({ event, id, payload })
    },
  }
}

function recorder(path = '/', signedIn = false) {
  const visits: string[] = []
  const toggled = { palette: false, rail: false, assistant: false, checks: 0 }
  const context = {
    path,
    signedIn: () => signedIn,
    navigate: (to: string) => visits.push(to),
    toggleCommandPalette: () => { toggled.palette = !toggled.palette },
    toggleRail: () => { toggled.rail = !toggled.rail },
    toggleAssistant: () => { toggled.assistant = !toggled.assistant },
    checkForUpdates: () => { toggled.checks += 1 },
  }
  return { context, visits, toggled }
}

const settle = () => new Promise(resolve => setTimeout(resolve, 0))

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__QUORBITAL__
  window.localStorage.clear()
})

describe('application-level native events', () => {
  it('listen to the menu and the Live window, and stop listening when stopped', async () => {
    const shell = installShell()
    const stop = startDesktopAppEvents(recorder().context)
    await settle()
    expect(shell.listened()).toEqual([
      'about-requested', 'check-for-updates-requested', 'command-palette-requested', 'live-open-path',
      'service-connections-requested', 'toggle-assistant-requested', 'toggle-rail-requested',
    ])
    stop()
    expect(shell.listened()).toEqual([])
  })

  it('remove registrations that finish after the stop', async () => {
    const shell = installShell()
    startDesktopAppEvents(recorder().context)()
    await settle()
    expect(shell.listened()).toEqual([])
  })

  it.each([['the Live window', '/live', true], ['a browser', '/', false]])('start nothing in %s', async (_name, path, desktop) => {
    const shell = desktop ? installShell() : undefined
    window.localStorage.setItem('quorbital-open-updates-after-restart', 'true')
    const { context, visits } = recorder(path)
    startDesktopAppEvents(context)
    await settle()
    expect(shell?.listened() ?? []).toEqual([])
    expect(visits).toEqual([])
  })

  it.each([
    ['About when signed out', 'about-requested', false, '/about'],
    ['About when signed in', 'about-requested', true, '/settings/about'],
    ['updates when signed out', 'check-for-updates-requested', false, '/updates'],
    ['updates when signed in', 'check-for-updates-requested', true, '/settings/updates'],
    ['service connections when signed out', 'service-connections-requested', false, '/connections'],
    ['service connections when signed in', 'service-connections-requested', true, '/settings/services'],
  ])('open %s', async (_name, event, signedIn, expected) => {
    const shell = installShell()
    const { context, visits, toggled } = recorder('/', signedIn)
    startDesktopAppEvents(context)
    await settle()
    shell.send(event)
    expect(visits).toEqual([expected])
    expect(toggled.checks).toBe(event === 'check-for-updates-requested' ? 1 : 0)
  })

  it.each([
    ['the command palette', 'command-palette-requested', 'palette'],
    ['the project rail', 'toggle-rail-requested', 'rail'],
    ['the assistant panel', 'toggle-assistant-requested', 'assistant'],
  ] as const)('toggle %s, and nothing else', async (_name, event, target) => {
    const shell = installShell()
    const { context, toggled, visits } = recorder()
    startDesktopAppEvents(context)
    await settle()
    shell.send(event)
    expect(toggled).toEqual({ palette: false, rail: false, assistant: false, checks: 0, [target]: true })
    shell.send(event)
    expect(toggled[target]).toBe(false)
    expect(visits).toEqual([])
  })

  it('open the path the Live window sends, and only an own path', async () => {
    const shell = installShell()
    const { context, visits } = recorder()
    startDesktopAppEvents(context)
    await settle()
    shell.send('live-open-path', '/threads/t1')
    shell.send('live-open-path', 'https://elsewhere.test/')
    shell.send('live-open-path', { path: '/x' })
    expect(visits).toEqual(['/threads/t1'])
  })

  it('open the updates once after a restart that asked for it', async () => {
    installShell()
    window.localStorage.setItem('quorbital-open-updates-after-restart', 'true')
    const { context, visits } = recorder()
    startDesktopAppEvents(context)
    expect(visits).toEqual(['/updates'])
    expect(window.localStorage.getItem('quorbital-open-updates-after-restart')).toBeNull()
  })

  it('leave an event whose listener cannot be installed without effect, and the others working', async () => {
    const shell = installShell({ refuse: ['about-requested'] })
    const { context, visits } = recorder()
    startDesktopAppEvents(context)
    await settle()
    shell.send('about-requested')
    shell.send('service-connections-requested')
    expect(visits).toEqual(['/connections'])
  })
})
