import { recordLastPlace } from '~/utils/last-places'

/** Remembers, on every path change, the place of the project the path shows. */
export function useLastPlaceRecorder(): void {
  const route = useRoute()
  watch(() => route.path, recordLastPlace, { immediate: true })
}
