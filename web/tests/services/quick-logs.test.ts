import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { useQuickServiceLogs } from '../../app/composables/useQuickServiceLogs'
import type { LogPage } from '../../app/utils/log-filter'
import { clampedPanelHeight, tailStep, utf8Length, withOlderLines, type TailState } from '../../app/utils/quick-logs'
import { useReferenceService } from '../support/devservice'
import { seededLogLines, signInToReferenceService } from './support'

function pageOf(lines: string[], offset = 0): LogPage {
  const sizeBytes = utf8Length(lines.map(line => `${line}\n`).join(''))
  return { file: 'service-1.log', offset, limit: 50, page: 1, sizeBytes, totalLines: offset + lines.length, totalPages: 1, lines, nextOffset: offset + lines.length, hasMore: false }
}

function tail(lines: string[]): TailState {
  const page = pageOf(lines)
  return { page, cursor: page.sizeBytes, olderLoaded: false }
}

const everyLine = () => true

describe('the live tail', () => {
  const state = tail(['первая', 'second'])

  it('appends an event that starts at the cursor and moves the cursor by its UTF-8 bytes', () => {
    const step = tailStep(state, { file: 'service-1.log', offset: state.cursor, text: 'ещё\nfour\n' }, everyLine)
    expect(step.kind).toBe('append')
    if (step.kind !== 'append') return
    expect(step.state.page.lines).toEqual(['первая', 'second', 'ещё', 'four'])
    expect(step.state.cursor).toBe(state.cursor + utf8Length('ещё\nfour\n'))
    expect(step.state.page).toMatchObject({ totalLines: 4, nextOffset: 4, totalPages: 1 })
  })

  it.each([
    ['an event that ends at the cursor is a duplicate', -7, 'second\n', 'duplicate'],
    ['an event that starts before the cursor and reaches past it reloads', -7, 'second\nthird\n', 'reload'],
    ['an event past the cursor reloads', 5, 'later\n', 'reload'],
  ])('%s', (_name, shift, text, kind) => {
    expect(tailStep(state, { file: 'service-1.log', offset: state.cursor + shift, text }, everyLine).kind).toBe(kind)
  })

  it('reloads for another file and drops lines that fail the filters', () => {
    expect(tailStep(state, { file: 'service-2.log', offset: state.cursor, text: 'x\n' }, everyLine).kind).toBe('reload')
    const step = tailStep(state, { file: 'service-1.log', offset: state.cursor, text: 'keep\ndrop\n' }, line => line !== 'drop')
    expect(step.kind === 'append' && step.state.page.lines).toEqual(['первая', 'second', 'keep'])
  })

  it('keeps the newest 50 lines unless older pages were loaded', () => {
    const full = tail(Array.from({ length: 50 }, (_, index) => `line ${index}`))
    const step = tailStep(full, { file: 'service-1.log', offset: full.cursor, text: 'new\n' }, everyLine)
    expect(step.kind === 'append' && [step.state.page.offset, step.state.page.lines.length, step.state.page.lines.at(-1)]).toEqual([1, 50, 'new'])
    const kept = tailStep({ ...full, olderLoaded: true }, { file: 'service-1.log', offset: full.cursor, text: 'new\n' }, everyLine)
    expect(kept.kind === 'append' && kept.state.page.lines.length).toBe(51)
  })

  it('prepends only the lines before the page', () => {
    const merged = withOlderLines(pageOf(['c', 'd'], 52), pageOf(['a0', 'a1', 'a2'], 50))
    expect([merged.offset, merged.lines]).toEqual([50, ['a0', 'a1', 'c', 'd']])
  })

  it.each([[100, 1000, 160], [900, 1000, 700], [300, 1000, 300], [50, 200, 140]])('height %i in a %i px window is %i', (height, window, expected) => {
    expect(clampedPanelHeight(height, window)).toBe(expected)
  })
})

describe('the quick logs panel on the reference service', () => {
  const service = useReferenceService()
  beforeEach(async () => {
    await signInToReferenceService(service, '/')
    await service.fixture('service-log', { lines: seededLogLines(120) })
  })
  afterEach(() => window.localStorage.clear())

  it('reads the last 50 lines, appends a line the service announces at the cursor, and reads older lines', async () => {
    const logs = effectScope().run(() => useQuickServiceLogs({ failureText: () => 'Unable to load service logs.', shown: () => true }))!
    await logs.load()
    expect(logs.page.value).toMatchObject({ offset: 100, totalLines: 120 })
    expect(logs.page.value!.lines).toHaveLength(20)

    const written = await service.fixture('service-log', { lines: ['a live line'] })
    logs.onLiveLine(written)
    expect(logs.page.value!.lines.at(-1)).toBe('a live line')
    logs.onLiveLine(written)
    expect(logs.page.value!.lines.filter(line => line === 'a live line')).toHaveLength(1)

    expect(await logs.loadOlder()).toBe(true)
    expect(logs.page.value!.offset).toBe(50)
    expect(logs.page.value!.lines).toHaveLength(71)
    logs.stopListening()
  })
})
