import { fetch as nodeFetch } from 'undici'

// The desktop shell's public interface as the injected bridge offers it: commands answered by the
// test's handlers (unknown ones refused with a sentence, as the dispatcher does), events sent from
// here, and the shell's HTTP module over Node's own fetch so service requests reach a real service.

type Handler = (event: { event: string, id: number, payload: unknown }) => void
type CommandHandler = (args: Record<string, unknown>) => unknown

export interface DesktopShell {
  calls: Array<{ command: string, args: Record<string, unknown> }>
  callsOf(command: string): Array<Record<string, unknown>>
  listened(): string[]
  send(event: string, payload?: unknown): void
  answer(command: string, handler: CommandHandler): void
}

function httpModule(): Record<string, CommandHandler> {
  const requests = new Map<number, { method: string, url: string, headers: Array<[string, string]>, body?: Uint8Array }>()
  const bodies = new Map<number, Uint8Array>()
  let nextRid = 1
  return {
    'plugin:http|fetch': (args) => {
      const rid = nextRid++
      const body = typeof args.bodyBase64 === 'string' ? Uint8Array.from(atob(args.bodyBase64), c => c.charCodeAt(0)) : undefined
      requests.set(rid, { method: String(args.method), url: String(args.url), headers: args.headers as Array<[string, string]>, body })
      return rid
    },
    'plugin:http|fetch_write_body': (args) => {
      const request = requests.get(Number(args.rid))!
      const piece = Uint8Array.from(atob(String(args.data)), c => c.charCodeAt(0))
      request.body = new Uint8Array(Buffer.concat([request.body ?? new Uint8Array(), piece]))
      return null
    },
    'plugin:http|fetch_send': async (args) => {
      const rid = Number(args.rid)
      const request = requests.get(rid)!
      const response = await nodeFetch(request.url, { method: request.method, headers: request.headers, body: request.body })
      bodies.set(rid, new Uint8Array(await response.arrayBuffer()))
      return { status: response.status, statusText: response.statusText, headers: [...response.headers.entries()], url: response.url, rid }
    },
    'plugin:http|fetch_read_body': (args) => {
      const bytes = bodies.get(Number(args.rid)) ?? new Uint8Array()
      bodies.delete(Number(args.rid))
      return { data: btoa(String.fromCharCode(...bytes)), end: true }
    },
    'plugin:http|fetch_cancel_body': () => null,
    'plugin:http|fetch_cancel': () => null,
  }
}

export function installDesktopShell(handlers: Record<string, CommandHandler> = {}): DesktopShell {
  const listeners = new Map<number, { event: string, handler: Handler }>()
  const answers = new Map(Object.entries({ ...httpModule(), ...handlers }))
  const calls: DesktopShell['calls'] = []
  let nextId = 1
  ;(window as unknown as Record<string, unknown>).__QUORBITAL__ = {
    windowLabel: 'main',
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      calls.push({ command, args })
      const handler = answers.get(command)
      if (!handler) throw `${command} is not available in this build yet.`
      return handler(args)
    },
    listen: (event: string, handler: Handler) => {
      const id = nextId++
      listeners.set(id, { event, handler })
      return Promise.resolve(() => { listeners.delete(id); return Promise.resolve(null) })
    },
  }
  return {
    calls,
    callsOf: command => calls.filter(call => call.command === command).map(call => call.args),
    listened: () => [...listeners.values()].map(entry => entry.event).sort(),
    send(event, payload = null) {
      for (const [id, listener] of [...listeners]) if (listener.event === event) listener.handler({ event, id, payload })
    },
    answer: (command, handler) => void answers.set(command, handler),
  }
}

export function removeDesktopShell(): void {
  delete (window as unknown as Record<string, unknown>).__QUORBITAL__
}
