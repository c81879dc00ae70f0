import type { App } from 'vue'
import { redact } from './redact'

export type UiDiagnosticSource = 'vue' | 'browser' | 'unhandledrejection'
export type UiDiagnosticContext = Record<string, unknown>

export interface UiErrorDescription {
  name: string
  message: string
  stack?: string
  code?: string | number
  cause?: UiErrorDescription | '[circular cause]'
}

export interface UiDiagnosticReporter {
  report(source: UiDiagnosticSource, error: unknown, context?: UiDiagnosticContext): void
}

const allowedContextKeys = new Set([
  'info', 'filename', 'line', 'column', 'operation', 'stage', 'eventType', 'eventId', 'connectionGeneration',
  'projectId', 'taskId',
])

const absent = Symbol('absent')

/** Reads a member without trusting the object: a getter that throws counts as absent. */
function member(value: object, key: string): unknown {
  try {
    return key in value ? (value as Record<string, unknown>)[key] : absent
  } catch {
    return absent
  }
}

function isObjectLike(value: unknown): value is object {
  return (typeof value === 'object' && value !== null) || typeof value === 'function'
}

function httpStatus(error: unknown): number | undefined {
  if (!isObjectLike(error)) return undefined
  for (const key of ['statusCode', 'status']) {
    const status = member(error, key)
    if (typeof status === 'number') return status
  }
  const response = member(error, 'response')
  if (isObjectLike(response)) {
    const status = member(response, 'status')
    if (typeof status === 'number') return status
  }
  return undefined
}

function typeName(value: unknown): string {
  return value === null ? 'object' : typeof value
}

function constructorName(value: object): string | undefined {
  const constructor = member(value, 'constructor')
  if (!isObjectLike(constructor)) return undefined
  const name = member(constructor, 'name')
  return typeof name === 'string' ? name : undefined
}

function textOf(value: unknown): string {
  try {
    return String(value)
  } catch {
    return typeName(value)
  }
}

function describe(error: unknown, seen: Set<object>): UiErrorDescription {
  if (!isObjectLike(error)) return { name: typeName(error), message: redact(textOf(error)) }
  seen.add(error)
  const name = member(error, 'name')
  const message = member(error, 'message')
  const description: UiErrorDescription = {
    name: typeof name === 'string' ? name : constructorName(error) ?? 'Object',
    message: typeof message === 'string' ? redact(message) : 'Non-Error object rejection',
  }
  const stack = member(error, 'stack')
  if (typeof stack === 'string') description.stack = redact(stack)
  const code = member(error, 'code')
  if (typeof code === 'string') description.code = redact(code)
  else if (typeof code === 'number') description.code = code
  const cause = member(error, 'cause')
  if (cause !== absent) {
    description.cause = isObjectLike(cause) && seen.has(cause) ? '[circular cause]' : describe(cause, seen)
  }
  return description
}

function allowedContext(context: UiDiagnosticContext | undefined): UiDiagnosticContext | undefined {
  if (!isObjectLike(context)) return undefined
  const kept: UiDiagnosticContext = {}
  for (const key of Object.keys(context)) {
    if (!allowedContextKeys.has(key)) continue
    const value = member(context, key)
    if (value === absent) continue
    kept[key] = typeof value === 'string' ? redact(value) : value
  }
  return Object.keys(kept).length > 0 ? kept : undefined
}

/** A reporter that turns each failure into one redacted JSON record and hands it to `forward`. */
export function createUiDiagnosticReporter(
  forward: (record: string) => Promise<unknown>,
  enabled: boolean,
): UiDiagnosticReporter {
  const reported = new WeakSet<object>()

  function warnNotForwarded(): void {
    console.warn('The interface diagnostic could not be forwarded to the desktop logger.')
  }

  return {
    report(source, error, context) {
      if (!enabled) return
      try {
        const status = httpStatus(error)
        if (status !== undefined && status >= 400 && status <= 499) return
        if (isObjectLike(error)) {
          if (reported.has(error)) return
          reported.add(error)
        }
        const kept = allowedContext(context)
        const record = JSON.stringify({ source, error: describe(error, new Set()), ...(kept ? { context: kept } : {}) })
        Promise.resolve(forward(record)).catch(warnNotForwarded)
      } catch {
        warnNotForwarded()
      }
    },
  }
}

let installedReporter: UiDiagnosticReporter | undefined

export function useUiDiagnosticReporter(reporter: UiDiagnosticReporter): void {
  installedReporter = reporter
}

/** Records a failure that code caught; does nothing before a reporter is installed. */
export function reportUiDiagnostic(source: UiDiagnosticSource, error: unknown, context?: UiDiagnosticContext): void {
  installedReporter?.report(source, error, context)
}

export function installUiDiagnosticHandlers(app: App, target: Window, reporter: UiDiagnosticReporter): void {
  // The framework's own start-up handler keeps running after the report, so start-up errors still
  // reach the error page.
  const previous = app.config.errorHandler
  app.config.errorHandler = (error, instance, info) => {
    reporter.report('vue', error, { info })
    previous?.(error, instance, info)
  }
  target.addEventListener('error', (event: ErrorEvent) => {
    reporter.report('browser', event.error ?? event.message, {
      filename: event.filename,
      line: event.lineno,
      column: event.colno,
    })
  })
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    reporter.report('unhandledrejection', event.reason)
  })
}
