import { afterEach, describe, expect, it, vi } from 'vitest'
import { createApp } from 'vue'
import {
  createUiDiagnosticReporter,
  installUiDiagnosticHandlers,
  reportUiDiagnostic,
  useUiDiagnosticReporter,
} from '../app/utils/ui-diagnostics'

function recordingReporter(enabled = true) {
  const records: Array<Record<string, unknown>> = []
  const texts: string[] = []
  const reporter = createUiDiagnosticReporter(async (text) => {
    texts.push(text)
    records.push(JSON.parse(text))
  }, enabled)
  return { reporter, records, texts }
}

class ServiceError extends Error {
  constructor(message: string, public status: number) {
    super(message)
    this.name = 'ServiceError'
  }
}

class Rejection {}

afterEach(() => vi.restoreAllMocks())

describe('what is reported', () => {
  it.each([
    ['status 404', new ServiceError('gone', 404), 0],
    ['status 422 in statusCode', Object.assign(new Error('bad'), { statusCode: 422 }), 0],
    ['status 409 of the response', Object.assign(new Error('conflict'), { response: { status: 409 } }), 0],
    ['status 500', new ServiceError('broken', 500), 1],
    ['a network failure without status', new TypeError('Failed to fetch'), 1],
    ['a status that is text', Object.assign(new Error('odd'), { status: '404' }), 1],
  ])('%s', (_name, error, count) => {
    const { reporter, records } = recordingReporter()
    reporter.report('browser', error)
    expect(records).toHaveLength(count)
  })

  it('reports the same object once, whichever path sees it', () => {
    const { reporter, records } = recordingReporter()
    const error = new Error('twice')
    reporter.report('vue', error, { info: 'render' })
    reporter.report('unhandledrejection', error)
    expect(records).toHaveLength(1)
    expect(records[0]!.source).toBe('vue')
  })

  it('reports nothing and warns nothing when switched off', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { reporter, records } = recordingReporter(false)
    reporter.report('browser', new Error('off'))
    expect(records).toHaveLength(0)
    expect(warn).not.toHaveBeenCalled()
  })
})

describe('the record', () => {
  it.each([
    ['a string', 'token=abc failed', { name: 'string', message: 'token=[REDACTED] failed' }],
    ['a number', 42, { name: 'number', message: '42' }],
    ['undefined', undefined, { name: 'undefined', message: 'undefined' }],
    ['an object of a class without message', new Rejection(), { name: 'Rejection', message: 'Non-Error object rejection' }],
    ['a plain object', { reason: 'x' }, { name: 'Object', message: 'Non-Error object rejection' }],
    ['an object without prototype', Object.create(null), { name: 'Object', message: 'Non-Error object rejection' }],
    ['a text code', { name: 'E', message: 'm', code: 'ticket=1' }, { name: 'E', message: 'm', code: 'ticket=[REDACTED]' }],
    ['a number code', { name: 'E', message: 'm', code: 7 }, { name: 'E', message: 'm', code: 7 }],
    ['a null cause', { name: 'E', message: 'm', cause: null }, { name: 'E', message: 'm', cause: { name: 'object', message: 'null' } }],
    ['a member whose reading throws', { name: 'E', get message(): string { throw new Error('no') } }, { name: 'E', message: 'Non-Error object rejection' }],
  ])('describes %s', (_name, error, expected) => {
    const { reporter, records } = recordingReporter()
    reporter.report('unhandledrejection', error)
    expect(records[0]).toEqual({ source: 'unhandledrejection', error: expected })
  })

  it('keeps a redacted stack and describes the chain of causes', () => {
    const { reporter, records } = recordingReporter()
    const error = new Error('outer Bearer abc', { cause: new Error('inner') })
    reporter.report('browser', error)
    const described = records[0]!.error as Record<string, any>
    expect(described.message).toBe('outer Bearer [REDACTED]')
    expect(described.stack).toContain('Bearer [REDACTED]')
    expect(described.stack).not.toContain('abc')
    expect(described.cause.message).toBe('inner')
  })

  it('ends a looping cause with "[circular cause]"', () => {
    const { reporter, records } = recordingReporter()
    const error: Error & { cause?: unknown } = new Error('loop')
    error.cause = error
    reporter.report('browser', error)
    expect((records[0]!.error as Record<string, unknown>).cause).toBe('[circular cause]')
  })

  it('keeps only the allowed context keys, in the caller\'s order, with texts redacted', () => {
    const { reporter, records } = recordingReporter()
    reporter.report('browser', new Error('x'), {
      stage: 'connect', serviceProfileId: 'p-1', operation: 'sse_connect', eventId: 5, projectId: 'token=abc',
    })
    expect(records[0]!.context).toEqual({ stage: 'connect', operation: 'sse_connect', eventId: 5, projectId: 'token=[REDACTED]' })
    expect(Object.keys(records[0]!.context as object)).toEqual(['stage', 'operation', 'eventId', 'projectId'])
  })

  it('leaves the context out when no allowed key remains, keys in the order source, error, context', () => {
    const { reporter, texts } = recordingReporter()
    reporter.report('browser', new Error('a'), { serviceProfileId: 'p-1' })
    reporter.report('browser', new Error('b'), { operation: 'task_update' })
    expect(Object.keys(JSON.parse(texts[0]!))).toEqual(['source', 'error'])
    expect(Object.keys(JSON.parse(texts[1]!))).toEqual(['source', 'error', 'context'])
  })
})

describe('forwarding failures', () => {
  it.each([
    ['a rejected forward', () => Promise.reject(new Error('refused'))],
    ['a forward that throws', () => { throw new Error('refused') }],
  ])('%s ends with one console warning', async (_name, forward) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const reporter = createUiDiagnosticReporter(forward as () => Promise<unknown>, true)
    expect(() => reporter.report('browser', new Error('x'))).not.toThrow()
    await new Promise(resolve => setTimeout(resolve, 0))
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0]![0]).toMatch(/could not be forwarded to the desktop logger/)
  })
})

describe('the installed handlers', () => {
  it('report component errors, window errors and unhandled rejections', async () => {
    const { reporter, records } = recordingReporter()
    const app = createApp({ render: () => null })
    installUiDiagnosticHandlers(app, window, reporter)
    app.config.errorHandler!(new Error('in render'), null, 'render function')
    window.dispatchEvent(new ErrorEvent('error', { error: new Error('uncaught'), filename: 'app.js', lineno: 3, colno: 9 }))
    window.dispatchEvent(new ErrorEvent('error', { message: 'Script error.', filename: 'x.js', lineno: 1, colno: 1 }))
    const rejection = new Event('unhandledrejection') as Event & { reason: unknown }
    rejection.reason = 'plain text'
    window.dispatchEvent(rejection)
    expect(records.map(record => [record.source, (record.error as Record<string, unknown>).message, record.context])).toEqual([
      ['vue', 'in render', { info: 'render function' }],
      ['browser', 'uncaught', { filename: 'app.js', line: 3, column: 9 }],
      ['browser', 'Script error.', { filename: 'x.js', line: 1, column: 1 }],
      ['unhandledrejection', 'plain text', undefined],
    ])
  })

  it('route code that records a caught failure through the installed reporter', () => {
    const { reporter, records } = recordingReporter()
    useUiDiagnosticReporter(reporter)
    reportUiDiagnostic('browser', new Error('caught'), { operation: 'open_notification_session' })
    expect(records[0]).toMatchObject({ source: 'browser', context: { operation: 'open_notification_session' } })
  })
})
