import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { containedScrollAttribute, useConversationScroll } from '../../app/composables/research/useConversationScroll'

// A list element whose sizes the test sets, as a browser would lay them out.
function scriptedList(scrollHeight: number, clientHeight = 500) {
  const element = document.createElement('div')
  const box = { scrollHeight, clientHeight, scrollTop: scrollHeight - clientHeight }
  Object.defineProperty(element, 'scrollHeight', { get: () => box.scrollHeight })
  Object.defineProperty(element, 'clientHeight', { get: () => box.clientHeight })
  Object.defineProperty(element, 'scrollTop', {
    get: () => box.scrollTop,
    set: (value: number) => { box.scrollTop = Math.max(0, Math.min(value, box.scrollHeight - box.clientHeight)) },
  })
  return { element, box }
}

let scope = effectScope()
afterEach(() => {
  scope.stop()
  scope = effectScope()
})
beforeEach(() => vi.useRealTimers())

function setUp(options: { hasOlder?: boolean, loadOlder?: () => Promise<unknown>, onLoadOlderError?: (error: unknown) => void } = {}) {
  const { element, box } = scriptedList(5000)
  const list = ref<HTMLElement | null>(element)
  const scroll = scope.run(() => useConversationScroll({
    list, hasOlder: () => options.hasOlder ?? false, canLoadOlder: () => true,
    loadOlder: options.loadOlder ?? (async () => {}), onLoadOlderError: options.onLoadOlderError,
  }))!
  const scrollTo = (top: number) => {
    box.scrollTop = top
    scroll.onScroll()
  }
  return { scroll, box, scrollTo }
}

describe('following the bottom of a conversation', () => {
  it.each([
    [2, false], [1, true], [0, true],
  ])('a move %d px up from the bottom leaves it: %s', (up, staysAtBottom) => {
    const { scroll, box, scrollTo } = setUp()
    box.scrollHeight = 6000 // new content below, not yet followed
    scrollTo(4500 - up)
    expect(scroll.isAtBottom.value).toBe(staysAtBottom)
  })

  it.each([
    [32, true], [33, false],
  ])('coming back within %d px of the bottom resumes the follow: %s', (distance, atBottom) => {
    const { scroll, scrollTo } = setUp()
    scrollTo(3000)
    expect(scroll.isAtBottom.value).toBe(false)
    scrollTo(4500 - distance)
    expect(scroll.isAtBottom.value).toBe(atBottom)
  })

  it('keeps scrolling to the end for a second while content grows, and not after the user leaves', async () => {
    vi.useFakeTimers()
    const { scroll, box, scrollTo } = setUp()
    scroll.scrollToEnd()
    await nextTick()
    box.scrollHeight = 5600
    vi.advanceTimersByTime(60)
    expect(box.scrollTop).toBe(5100)
    box.scrollHeight = 6000
    vi.advanceTimersByTime(2000)
    expect(box.scrollTop).toBe(5100 + 400)
    scroll.scrollToEnd()
    await nextTick()
    scrollTo(2000)
    box.scrollHeight = 7000
    vi.advanceTimersByTime(200)
    expect(box.scrollTop).toBe(2000)
  })

  it('stops following a second after it started', async () => {
    vi.useFakeTimers()
    const { scroll, box } = setUp()
    scroll.scrollToEnd()
    await nextTick()
    vi.advanceTimersByTime(1100)
    box.scrollHeight = 9000
    vi.advanceTimersByTime(200)
    expect(box.scrollTop).toBe(4500)
  })
})

describe('loading older messages', () => {
  it.each([
    [64, true], [65, false],
  ])('loads at %d px from the top: %s', (top, loads) => {
    const loadOlder = vi.fn(async () => {})
    const { scrollTo } = setUp({ hasOlder: true, loadOlder })
    scrollTo(top)
    expect(loadOlder).toHaveBeenCalledTimes(loads ? 1 : 0)
  })

  it('keeps the view where it was: the old top plus the height added above', async () => {
    const { box, scrollTo } = setUp({
      hasOlder: true,
      loadOlder: async () => { box.scrollHeight += 1200 },
    })
    scrollTo(40)
    await vi.waitFor(() => expect(box.scrollTop).toBe(1240))
  })

  it('reports a failure to load', async () => {
    const onLoadOlderError = vi.fn()
    const { scrollTo } = setUp({ hasOlder: true, loadOlder: async () => { throw new Error('down') }, onLoadOlderError })
    scrollTo(10)
    await vi.waitFor(() => expect(onLoadOlderError).toHaveBeenCalledOnce())
  })
})

describe('a move up before its scroll event', () => {
  it('is not undone by the follow', async () => {
    vi.useFakeTimers()
    const { scroll, box } = setUp()
    scroll.scrollToEnd()
    await nextTick()
    box.scrollTop = 1000
    vi.advanceTimersByTime(60)
    expect(box.scrollTop).toBe(1000)
    expect(scroll.isAtBottom.value).toBe(false)
  })
})

describe('content that shrinks while following', () => {
  it('keeps the list at the bottom', async () => {
    vi.useFakeTimers()
    const { scroll, box } = setUp()
    scroll.scrollToEnd()
    await nextTick()
    box.scrollHeight = 4800
    box.scrollTop = 4300
    vi.advanceTimersByTime(60)
    expect(scroll.isAtBottom.value).toBe(true)
  })
})

describe('a message that comes right after the last one shrank on measuring', () => {
  it('is followed: the position the shrink pulled up is not a move of the user', async () => {
    vi.useFakeTimers()
    const { element, box } = scriptedList(5000)
    const rows = element.appendChild(document.createElement('div'))
    const scroll = scope.run(() => useConversationScroll({
      list: ref<HTMLElement | null>(element), hasOlder: () => false, canLoadOlder: () => true, loadOlder: async () => {},
    }))!
    await nextTick()
    scroll.scrollToEnd()
    await nextTick()
    // The last row measured 33 px below its estimate: the browser pulls the position up to the new end.
    box.scrollHeight = 4967
    box.scrollTop = 4467
    rows.style.height = '4967px'
    await Promise.resolve()
    // The next message arrives before the scroll event of that pull is delivered.
    box.scrollHeight = 5087
    scroll.scrollToEnd()
    await nextTick()
    expect(scroll.isAtBottom.value).toBe(true)
    expect(box.scrollTop).toBe(5087 - 500)
  })
})

describe('rows drawn inside a box that scrolls on its own', () => {
  it('do not make the list read its layout, while rows of the list itself do', async () => {
    const element = document.createElement('div')
    let reads = 0
    Object.defineProperty(element, 'scrollHeight', { get: () => { reads += 1; return 5000 } })
    Object.defineProperty(element, 'clientHeight', { get: () => 500 })
    Object.defineProperty(element, 'scrollTop', { get: () => 4500, set: () => {} })
    const rows = element.appendChild(document.createElement('div'))
    const box = rows.appendChild(document.createElement('div'))
    box.setAttribute(containedScrollAttribute, '')
    scope.run(() => useConversationScroll({
      list: ref<HTMLElement | null>(element), hasOlder: () => false, canLoadOlder: () => true, loadOlder: async () => {},
    }))
    await nextTick()
    const settled = () => new Promise(resolve => setTimeout(resolve, 0))
    box.appendChild(document.createElement('div')).textContent = 'a row of the work log'
    await settled()
    expect(reads).toBe(0)
    rows.appendChild(document.createElement('div')).textContent = 'a message'
    await settled()
    expect(reads).toBeGreaterThan(0)
  })
})
