import { nextTick, onScopeDispose, ref, watch, type Ref } from 'vue'

// Scrolling of a conversation list: it follows new content while the user is at the bottom, stops
// as soon as the user scrolls up, and loads older messages near the top without moving the view.

export const bottomTolerancePx = 32
export const olderThresholdPx = 64
export const followIntervalMs = 50
export const followDurationMs = 1000
/** Marks a box of fixed height inside a conversation that scrolls its own rows. */
export const containedScrollAttribute = 'data-contained-scroll'

export interface ConversationScrollOptions {
  list: Ref<HTMLElement | null>
  hasOlder(): boolean
  canLoadOlder(): boolean
  loadOlder(): Promise<unknown>
  onLoadOlderError?(error: unknown): void
  /**
   * Remembers where the first visible item is and answers how to put it back once older items
   * are in. Without it the height added above is added to the scroll position.
   */
  captureAnchor?(): (() => void) | null
}

export function useConversationScroll(options: ConversationScrollOptions) {
  const isAtBottom = ref(true)
  const loadingOlder = ref(false)
  let lastTop = 0
  let followGeneration = 0
  let followTimer: ReturnType<typeof setInterval> | undefined
  let frame: number | undefined

  function stopFollowing(): void {
    followGeneration += 1
    if (followTimer !== undefined) clearInterval(followTimer)
    followTimer = undefined
  }

  /** Scrolls without it counting as the user's move (also the list's own position corrections). */
  function scrollProgrammatically(top: number): void {
    const list = options.list.value
    if (!list) return
    list.scrollTop = top
    lastTop = list.scrollTop
  }

  /** A move up that the scroll event has not reported yet still counts: the follow never undoes it. */
  function userMovedUp(): boolean {
    const list = options.list.value
    if (!list || lastTop - list.scrollTop <= 1) return false
    // Content that shrank pulls the position up too, but leaves it at the bottom.
    if (list.scrollHeight - list.scrollTop - list.clientHeight <= bottomTolerancePx) return false
    isAtBottom.value = false
    stopFollowing()
    return true
  }

  function toBottom(): void {
    const list = options.list.value
    if (list && !userMovedUp()) scrollProgrammatically(list.scrollHeight)
  }

  function onScroll(): void {
    const list = options.list.value
    if (!list) return
    const top = list.scrollTop
    const distance = list.scrollHeight - top - list.clientHeight
    if (distance <= bottomTolerancePx) {
      isAtBottom.value = true
    } else if (lastTop - top > 1) {
      isAtBottom.value = false
      stopFollowing()
    }
    lastTop = top
    if (top <= olderThresholdPx && options.hasOlder() && options.canLoadOlder()) void loadOlder()
  }

  /** After the next render, and every 50 ms for a second, keeps the list at the bottom while it is there. */
  function scrollToEnd(): void {
    if (!isAtBottom.value) return
    stopFollowing()
    const generation = followGeneration
    const started = Date.now()
    void nextTick(() => {
      if (generation !== followGeneration || !isAtBottom.value) return
      toBottom()
      followTimer = setInterval(() => {
        if (generation !== followGeneration || !isAtBottom.value || Date.now() - started >= followDurationMs) {
          if (generation === followGeneration) stopFollowing()
          return
        }
        toBottom()
      }, followIntervalMs)
    })
  }

  async function loadOlder(): Promise<void> {
    const list = options.list.value
    if (!list || loadingOlder.value) return
    loadingOlder.value = true
    const oldTop = list.scrollTop
    const oldHeight = list.scrollHeight
    const restoreAnchor = options.captureAnchor?.() ?? null
    try {
      await options.loadOlder()
      await nextTick()
      if (restoreAnchor) restoreAnchor()
      else scrollProgrammatically(oldTop + (list.scrollHeight - oldHeight))
    } catch (error) {
      options.onLoadOlderError?.(error)
    } finally {
      loadingOlder.value = false
    }
  }

  function scrollToLatest(): void {
    isAtBottom.value = true
    const list = options.list.value
    if (list) scrollProgrammatically(list.scrollHeight)
    scrollToEnd()
  }

  /**
   * Content that shrinks under the bottom pulls the position up with it. Taken in at once, before
   * the next message grows the list again, so the follow does not mistake it for the user's move.
   */
  function keepPositionAfterShrink(): void {
    const list = options.list.value
    if (!list || !isAtBottom.value) return
    if (list.scrollHeight - list.scrollTop - list.clientHeight <= bottomTolerancePx) lastTop = list.scrollTop
  }

  /** While at the bottom, any change of the list's content or size scrolls to it, once per frame. */
  function followChanges(): void {
    keepPositionAfterShrink()
    followOnce()
  }

  // Rows drawn inside a box of fixed height that scrolls on its own (a long work log) change
  // neither the list's content height nor its position: reading the layout for them would only
  // make the browser lay the page out once more per frame while that box scrolls.
  function followMutations(records: MutationRecord[]): void {
    const contained = (node: Node) => !!(node instanceof Element ? node : node.parentElement)?.closest(`[${containedScrollAttribute}]`)
    if (records.every(record => contained(record.target))) return
    followChanges()
  }

  function followOnce(): void {
    if (!isAtBottom.value || frame !== undefined) return
    frame = requestAnimationFrame(() => {
      frame = undefined
      if (isAtBottom.value) toBottom()
    })
  }

  let mutations: MutationObserver | undefined
  let resizes: ResizeObserver | undefined
  watch(options.list, (list) => {
    mutations?.disconnect()
    resizes?.disconnect()
    if (!list) return
    lastTop = list.scrollTop
    mutations = new MutationObserver(followMutations)
    mutations.observe(list, { childList: true, subtree: true, characterData: true })
    // The rows' height is set on their box: a change of it is a change of the content.
    if (list.firstElementChild) mutations.observe(list.firstElementChild, { attributes: true, attributeFilter: ['style'] })
    if (typeof ResizeObserver !== 'undefined') {
      resizes = new ResizeObserver(followChanges)
      resizes.observe(list)
      if (list.firstElementChild) resizes.observe(list.firstElementChild)
    }
  }, { immediate: true, flush: 'post' })

  onScopeDispose(() => {
    stopFollowing()
    mutations?.disconnect()
    resizes?.disconnect()
    if (frame !== undefined) cancelAnimationFrame(frame)
  })

  return { isAtBottom, loadingOlder, scrollToEnd, onScroll, loadOlder, scrollToLatest, scrollProgrammatically }
}
