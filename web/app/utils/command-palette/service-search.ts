// Searching every ready service for the palette: 200 ms after the last change of the text (at
// once when there is nothing to search), each search numbered so that an older answer is dropped.
import { ref, shallowRef } from 'vue'
import { parseSearchAnswer, type ServiceSearchResult } from './search-answer'

export const paletteSearchDelayMs = 200

export interface SearchableService {
  profileId: string
  serviceName: string
}

export interface PaletteSearchOptions {
  /** The services to search, in profile order. */
  services: () => SearchableService[]
  request: (profileId: string, path: string) => Promise<unknown>
  report: (error: unknown) => void
}

export function createPaletteSearch(options: PaletteSearchOptions) {
  // Thousands of hits are shown, never changed in place: no deep reactivity for them.
  const results = shallowRef<ServiceSearchResult[]>([])
  const notSearched = ref<string[]>([])
  const searching = ref(false)
  let generation = 0
  let timer: ReturnType<typeof setTimeout> | null = null

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  async function searchOne(service: SearchableService, text: string): Promise<ServiceSearchResult | null> {
    try {
      const answer = parseSearchAnswer(await options.request(service.profileId, `/activity/search?q=${encodeURIComponent(text)}`))
      return answer ? { ...answer, ...service } : null
    } catch (error) {
      options.report(error)
      return null
    }
  }

  async function run(text: string, number: number): Promise<void> {
    const services = options.services()
    const answers = await Promise.all(services.map(service => searchOne(service, text)))
    if (number !== generation) return
    results.value = answers.filter((answer): answer is ServiceSearchResult => answer !== null)
    notSearched.value = services.filter((_service, index) => answers[index] === null).map(service => service.serviceName)
    searching.value = false
  }

  /** Searches `text` after the delay; an empty text clears the results at once. */
  function schedule(text: string): void {
    cancelTimer()
    const number = ++generation
    if (!text) {
      results.value = []
      notSearched.value = []
      searching.value = false
      return
    }
    searching.value = true
    timer = setTimeout(() => {
      timer = null
      void run(text, number)
    }, paletteSearchDelayMs)
  }

  /** Stops searching: a pending search is cancelled and running answers are dropped. */
  function stop(): void {
    cancelTimer()
    generation += 1
    searching.value = false
    results.value = []
    notSearched.value = []
  }

  return { results, notSearched, searching, schedule, stop }
}
