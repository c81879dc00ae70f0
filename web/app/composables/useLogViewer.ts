import { computed, ref, shallowRef, watch } from 'vue'
import { logFilterQuery, type LogPage } from '../utils/log-filter'
import { listLogFiles, logFailureText, logSourceReadable, readLogPage, type LogSource } from '../utils/log-sources'
import { useLogFilterState } from './useLogFilterState'

export const logViewerPageLimit = 100

/**
 * The log page's state: the source, its files, the chosen file and the shown page. Every load
 * carries a generation; only the latest load's answer is shown, clears the busy flag or sets the error.
 * `fallbackError` is the sentence of a failure that carries none.
 */
export function useLogViewer(fallbackError: () => string) {
  const { search, filters } = useLogFilterState()
  const source = ref<LogSource>('service')
  const files = ref<string[]>([])
  const file = ref<string | null>(null)
  // A page is replaced whole, never changed: its lines are read as they came, without proxies.
  const page = shallowRef<LogPage | null>(null)
  const busy = ref(false)
  const error = ref<string | null>(null)
  let generation = 0

  const desktopOnly = computed(() => !logSourceReadable(source.value))

  function begin(): number {
    generation += 1
    busy.value = true
    error.value = null
    return generation
  }

  function settle(run: number, failure?: unknown): void {
    if (run !== generation) return
    busy.value = false
    if (failure !== undefined) error.value = logFailureText(failure, fallbackError())
  }

  function pageRequest(offset: number, latest: boolean) {
    const filterQuery = source.value === 'service' ? logFilterQuery(search.value, filters.value) : undefined
    return { file: file.value!, offset, limit: logViewerPageLimit, latest, filterQuery }
  }

  async function fetchPage(offset: number, latest: boolean, run = begin()): Promise<void> {
    if (!file.value) return settle(run)
    try {
      const answer = await readLogPage(source.value, pageRequest(offset, latest))
      if (run === generation) page.value = answer
      settle(run)
    } catch (failure) {
      settle(run, failure)
    }
  }

  async function load(): Promise<void> {
    error.value = null
    page.value = null
    if (desktopOnly.value) {
      generation += 1
      files.value = []
      file.value = null
      busy.value = false
      return
    }
    const run = begin()
    try {
      const listed = await listLogFiles(source.value)
      if (run !== generation) return
      files.value = listed
      if (!file.value || !listed.includes(file.value)) file.value = listed[0] ?? null
    } catch (failure) {
      return settle(run, failure)
    }
    await fetchPage(0, true, run)
  }

  function chooseFile(name: string): Promise<void> {
    file.value = name
    return fetchPage(0, true)
  }

  function previous(): Promise<void> {
    const current = page.value
    return current ? fetchPage(Math.max(0, current.offset - current.limit), false) : Promise.resolve()
  }

  function next(): Promise<void> {
    return page.value ? fetchPage(page.value.nextOffset, false) : Promise.resolve()
  }

  function filtersChanged(): Promise<void> {
    return source.value === 'service' && file.value ? fetchPage(0, true) : Promise.resolve()
  }

  watch(source, () => {
    files.value = []
    file.value = null
    void load()
  })

  return {
    source, files, file, page, busy, error, desktopOnly,
    load, chooseFile, previous, next, filtersChanged,
    canGoBack: computed(() => !busy.value && (page.value?.offset ?? 0) > 0),
    canGoOn: computed(() => !busy.value && (page.value?.hasMore ?? false)),
  }
}
