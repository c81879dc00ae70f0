import type { LogPage } from './log-filter'

// The live tail of the quick logs panel: new lines the service announces are appended to the
// page when they start exactly at the byte cursor; anything else is a duplicate or a reason to
// read the page again.

export const quickLogsPageSize = 50

export interface LiveLogEvent {
  file: string
  /** The byte offset in the file where `text` starts. */
  offset: number
  text: string
}

export interface TailState {
  page: LogPage
  /** The file's size in bytes as far as the page has followed it. */
  cursor: number
  /** Older pages were prepended: keep every line instead of the newest page. */
  olderLoaded: boolean
}

export type TailStep =
  | { kind: 'duplicate' }
  | { kind: 'reload' }
  | { kind: 'append', state: TailState }

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length
}

/** The live event's payload when it has the expected shape, else null. */
export function liveLogEventOf(data: unknown): LiveLogEvent | null {
  if (typeof data !== 'object' || data === null) return null
  const { file, offset, text } = data as Record<string, unknown>
  if (typeof file !== 'string' || typeof text !== 'string') return null
  if (typeof offset !== 'number' || !Number.isSafeInteger(offset) || offset < 0) return null
  return { file, offset, text }
}

/**
 * What one live event does to the tail. Only an event that ends at or before the cursor is a
 * duplicate; one that starts before the cursor but reaches past it carries unseen lines, so it
 * reloads like a gap or another file does.
 */
export function tailStep(state: TailState, event: LiveLogEvent, keep: (line: string) => boolean, pageSize = quickLogsPageSize): TailStep {
  const bytes = utf8Length(event.text)
  if (event.file !== state.page.file) return { kind: 'reload' }
  if (event.offset + bytes <= state.cursor) return { kind: 'duplicate' }
  if (event.offset !== state.cursor) return { kind: 'reload' }

  const written = event.text.split('\n')
  if (written.at(-1) === '') written.pop()
  const added = written.filter(keep)
  const totalLines = state.page.totalLines + added.length
  let lines = [...state.page.lines, ...added]
  let offset = state.page.offset
  if (!state.olderLoaded && lines.length > pageSize) {
    offset += lines.length - pageSize
    lines = lines.slice(-pageSize)
  }
  const totalPages = Math.ceil(totalLines / pageSize)
  const page: LogPage = {
    ...state.page,
    lines,
    offset,
    totalLines,
    totalPages,
    page: state.olderLoaded ? state.page.page : totalPages,
    nextOffset: offset + lines.length,
    hasMore: false,
    sizeBytes: state.cursor + bytes,
  }
  return { kind: 'append', state: { page, cursor: state.cursor + bytes, olderLoaded: state.olderLoaded } }
}

/** The page with the lines of an earlier page that come before it prepended. */
export function withOlderLines(page: LogPage, older: LogPage): LogPage {
  const count = Math.max(0, Math.min(older.lines.length, page.offset - older.offset))
  if (count === 0) return page
  return { ...page, offset: older.offset, lines: [...older.lines.slice(0, count), ...page.lines], page: older.page }
}

/** The panel's height kept between min(160, 70 % of the window) and 70 % of the window. */
export function clampedPanelHeight(height: number, windowHeight: number): number {
  const most = Math.round(windowHeight * 0.7)
  return Math.min(most, Math.max(Math.min(160, most), Math.round(height)))
}
