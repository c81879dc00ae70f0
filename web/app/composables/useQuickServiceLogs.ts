import { computed, ref, watch } from 'vue'
import type { LogPage } from '../utils/log-filter'
import { logFilterQuery, matchesLogFilter } from '../utils/log-filter'
import { listLogFiles, logFailureText, readLogPage, type LogSource } from '../utils/log-sources'
import { liveLogEventOf, quickLogsPageSize, tailStep, withOlderLines, type LiveLogEvent } from '../utils/quick-logs'
import { sharedState } from '../utils/shared-state'
import { useLogFilterState } from './useLogFilterState'
import { useServiceEventStream } from './useServiceEventStream'

/** The quick logs panel's shared settings: open, height, source and following live lines. */
export function useQuickServiceLogsSettings() {
  return {
    open: sharedState<boolean>('quick-service-logs-open', () => false),
    height: sharedState<number>('quick-service-logs-height', () => 320),
    source: sharedState<LogSource>('quick-service-logs-source', () => 'service'),
    follow: sharedState<boolean>('quick-service-logs-follow', () => true),
  }
}

/**
 * The last lines of the chosen source, 50 a page, with the service's new lines appended live.
 * `failureText` gives the sentence of a failed load that carries none. `shown` says whether the
 * panel is on screen; `onAppended` runs after live lines were added.
 */
export function useQuickServiceLogs(options: { failureText: () => string, shown: () => boolean, onAppended?: () => void }) {
  const { source } = useQuickServiceLogsSettings()
  const { search, filters } = useLogFilterState()
  const channel = useServiceEventStream()
  const page = ref<LogPage | null>(null)
  const busy = ref(false)
  const error = ref<string | null>(null)
  const noFiles = ref(false)
  let cursor = 0
  let olderLoaded = false
  let queue: LiveLogEvent[] = []
  let generation = 0
  let reloadPending = false
  let readingOlder = false

  const keepLine = (line: string) => matchesLogFilter(line, search.value, filters.value)
  const serviceFilterQuery = () => (source.value === 'service' ? logFilterQuery(search.value, filters.value) : undefined)

  async function load({ keepPage = false } = {}): Promise<void> {
    generation += 1
    const run = generation
    busy.value = true
    error.value = null
    if (!keepPage) page.value = null
    cursor = 0
    olderLoaded = false
    queue = []
    try {
      const files = await listLogFiles(source.value)
      if (run !== generation) return
      const file = files[0]
      noFiles.value = !file
      if (!file) {
        page.value = null
        return
      }
      const answer = await readLogPage(source.value, { file, offset: 0, limit: quickLogsPageSize, latest: true, filterQuery: serviceFilterQuery() })
      if (run !== generation) return
      page.value = answer
      cursor = answer.sizeBytes
      const waiting = queue
      queue = []
      waiting.forEach(apply)
      options.onAppended?.()
    } catch (failure) {
      if (run === generation) error.value = logFailureText(failure, options.failureText())
    } finally {
      if (run === generation) busy.value = false
    }
  }

  // Several reasons to reload within one turn make one load.
  function reloadSoon(): void {
    if (reloadPending) return
    reloadPending = true
    queueMicrotask(() => {
      reloadPending = false
      void load({ keepPage: true })
    })
  }

  function apply(event: LiveLogEvent): void {
    if (!page.value) return
    const step = tailStep({ page: page.value, cursor, olderLoaded }, event, keepLine)
    if (step.kind === 'reload') return reloadSoon()
    if (step.kind === 'duplicate') return
    page.value = step.state.page
    cursor = step.state.cursor
    options.onAppended?.()
  }

  function onLiveLine(data: unknown): void {
    if (source.value !== 'service' || !options.shown()) return
    const event = liveLogEventOf(data)
    if (!event) return
    if (busy.value || !page.value) queue.push(event)
    else apply(event)
  }

  /** Prepends the lines before the page; true when some were added. */
  async function loadOlder(): Promise<boolean> {
    const current = page.value
    if (!current || current.offset === 0 || busy.value || readingOlder) return false
    readingOlder = true
    const run = generation
    try {
      const older = await readLogPage(source.value, {
        file: current.file, offset: Math.max(0, current.offset - quickLogsPageSize), limit: quickLogsPageSize, latest: false, filterQuery: serviceFilterQuery(),
      })
      if (run !== generation || page.value !== current) return false
      page.value = withOlderLines(current, older)
      olderLoaded = true
      return page.value !== current
    } catch (failure) {
      if (run === generation) error.value = logFailureText(failure, options.failureText())
      return false
    } finally {
      readingOlder = false
    }
  }

  const stopListening = channel.onEvent('service:log', event => onLiveLine(event.data))

  function refreshWhenEmpty(): void {
    if (options.shown() && (error.value || !page.value)) void load()
  }
  watch([channel.isConnected, channel.reconnectGeneration], ([connected]) => {
    if (connected) refreshWhenEmpty()
  })

  return {
    page, busy, error, noFiles, load, loadOlder, refreshWhenEmpty, stopListening,
    hasOlder: computed(() => (page.value?.offset ?? 0) > 0),
    /** Takes one `service:log` payload, as the channel hands it over. */
    onLiveLine,
  }
}
