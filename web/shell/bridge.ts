// The only door from the interface to the native core. The desktop shell injects its bridge as
// window globals; everything else in the interface imports this module instead of reading them.
// The native handler and the window's secret live in a script world of the shell's own, out of
// reach of page script and of every frame. A same-origin frame still shares this page's powers,
// so service-supplied content goes only into frames sandboxed without allow-same-origin.

export interface ShellEvent<T = unknown> {
  event: string
  id: number
  payload: T
}

export type UnlistenFn = () => void

interface ShellInterface {
  invoke(cmd: string, args?: unknown): Promise<unknown>
  invokeWithBytes?(cmd: string, args: unknown, bytes: BodyInit): Promise<unknown>
  listen(event: string, handler: (event: ShellEvent) => void, options?: { target?: string }): Promise<() => unknown>
  windowLabel: string
}

type ShellWindow = Window & {
  __QUORBITAL_INTERNALS__?: unknown
  __QUORBITAL__?: ShellInterface
  isQuorbitalDesktop?: boolean
}

function shellWindow(): ShellWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as ShellWindow)
}

/** True inside a desktop window; evaluated at every call, never cached. */
export function isDesktopShell(): boolean {
  const target = shellWindow()
  if (!target) return false
  return '__QUORBITAL_INTERNALS__' in target || '__QUORBITAL__' in target || 'isQuorbitalDesktop' in target
}

export function useDesktopShell(): { readonly isDesktopShell: boolean } {
  return {
    get isDesktopShell() {
      return isDesktopShell()
    },
  }
}

function shell(): ShellInterface {
  const bridge = shellWindow()?.__QUORBITAL__
  if (!bridge) throw new Error('The desktop shell is not available.')
  return bridge
}

/** Calls a native command; a rejection carries the native sentence unchanged. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return shell().invoke(cmd, args) as Promise<T>
  } catch (error) {
    return Promise.reject(error)
  }
}

/**
 * Calls a native operation that takes raw bytes beside its arguments, handing the bytes over as
 * they are; undefined where this window's shell has no such door (the caller then encodes them).
 */
export function bytesInvoker(): (<T = unknown>(cmd: string, args: Record<string, unknown>, bytes: BodyInit) => Promise<T>) | undefined {
  const bridge = shellWindow()?.__QUORBITAL__
  if (!bridge?.invokeWithBytes) return undefined
  return <T>(cmd: string, args: Record<string, unknown>, bytes: BodyInit) => bridge.invokeWithBytes!(cmd, args, bytes) as Promise<T>
}

/** Listens to a native event, optionally only to the copies addressed to one window label. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
  options: { target?: string } = {},
): Promise<UnlistenFn> {
  const remove = await shell().listen(event, handler as (event: ShellEvent) => void, options)
  return () => {
    Promise.resolve(remove()).catch(() => {})
  }
}

export function windowLabel(): string | undefined {
  return shellWindow()?.__QUORBITAL__?.windowLabel
}

/** The sentence to show for a rejected command: the text itself, an Error's message, else the fallback. */
export function rejectionSentence(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return fallback
}
