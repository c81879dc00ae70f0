// @vitest-environment jsdom
import { describe, expect, it } from 'vitest'
import { isPlainText, renderMarkdown } from '../../app/utils/markdown'

function rendered(text: string): HTMLElement {
  const holder = document.createElement('div')
  holder.innerHTML = renderMarkdown(text)
  return holder
}

const hostile = [
  'Hello <script>alert(1)</script>',
  '<img src="x" onerror="alert(2)">',
  '[click](javascript:alert(3))',
  '<a href="JaVaScRiPt:alert(4)">caps</a>',
  '<iframe src="https://evil.example/"></iframe>',
  '![tracker](https://evil.example/pixel.png)',
  '<form action="https://evil.example/"><input name="q"><button>Go</button></form>',
  '<div style="position:fixed;inset:0;background:url(https://evil.example/bg)">cover</div>',
  '<svg><use href="https://evil.example/s.svg#a"/></svg>',
  '<object data="https://evil.example/x"></object><embed src="https://evil.example/y">',
  '<video poster="https://evil.example/p.png" src="https://evil.example/v.mp4"></video>',
  '<a href="/api/projects" class="fixed inset-0">inside</a>',
  '<p onclick="alert(5)" data-x="1" id="app">clobber</p>',
].join('\n\n')

describe('renderMarkdown of hostile text', () => {
  const html = rendered(hostile)

  it.each([
    ['script', 'script'], ['frames', 'iframe, frame, object, embed'], ['forms', 'form, input, button'],
    ['svg', 'svg, use'], ['media', 'video, audio, source'], ['remote images', 'img'],
    ['event attributes', '[onerror], [onclick]'], ['styles', '[style], style'], ['classes and ids', '[class], [id], [data-x]'],
  ])('keeps no %s', (_what, selector) => {
    expect(html.querySelectorAll(selector)).toHaveLength(0)
  })

  it('keeps only http(s) and mailto links, each opening a new window without opener or referrer', () => {
    const links = [...html.querySelectorAll('a[href]')]
    expect(links.map(link => link.getAttribute('href'))).toEqual(['https://evil.example/pixel.png'])
    for (const link of links) {
      expect(link.getAttribute('target')).toBe('_blank')
      expect(link.getAttribute('rel')).toBe('noopener noreferrer')
    }
  })

  it('shows a remote image as a link with its alt text', () => {
    const link = html.querySelector('a[href="https://evil.example/pixel.png"]')
    expect(link?.textContent).toBe('tracker')
  })

  it('keeps the visible text of what it removed links from', () => {
    expect(html.textContent).toContain('click')
    expect(html.textContent).toContain('inside')
    expect(html.textContent).toContain('clobber')
  })
})

describe('renderMarkdown of good Markdown', () => {
  it.each([
    ['**bold** and _italic_', 'strong', 'bold'],
    ['# Title', 'h1', 'Title'],
    ['- one\n- two', 'li', 'one'],
    ['```ts\nconst a = 1\n```', 'pre code', 'const a = 1'],
    ['| a | b |\n|---|---|\n| 1 | 2 |', 'table td', '1'],
    ['~~gone~~', 'del', 'gone'],
    ['> quoted', 'blockquote', 'quoted'],
  ])('renders %j', (text, selector, content) => {
    expect(rendered(text).querySelector(selector)?.textContent).toContain(content)
  })

  it('keeps single line breaks', () => {
    expect(rendered('first\nsecond').querySelectorAll('br')).toHaveLength(1)
  })

  it.each([
    ['[docs](https://example.org/a?b=1)', 'https://example.org/a?b=1'],
    ['<mail@example.org>', 'mailto:mail@example.org'],
    ['see https://example.org/auto', 'https://example.org/auto'],
  ])('links %j', (text, href) => {
    const link = rendered(text).querySelector('a')
    expect(link?.getAttribute('href')).toBe(href)
    expect(link?.getAttribute('rel')).toBe('noopener noreferrer')
  })

  it('keeps an inline image and shows task lists as characters', () => {
    const html = rendered('![dot](data:image/png;base64,iVBORw0KGgo=)\n\n- [x] done\n- [ ] open')
    expect(html.querySelector('img')?.getAttribute('alt')).toBe('dot')
    expect(html.textContent).toContain('☑ done')
    expect(html.textContent).toContain('☐ open')
  })
})

describe('plain text', () => {
  it.each([
    'Step 10: looked at the files.',
    'Done (3 of 4), then "more" and it\'s fine; 50% - ok?',
    'Привет, мир: 2 файла.',
    '2026 was a year.',
  ])('%j renders as one paragraph of its own words', (text) => {
    expect(isPlainText(text)).toBe(true)
    expect(rendered(text).innerHTML.trim()).toBe(`<p>${text.replace(/&/g, '&amp;').replace(/"/g, '"')}</p>`)
  })

  it.each([
    'a *b*', 'a_b_', 'a `b`', '~~gone~~', '[x](y)', 'see <b>', 'a &amp; b', 'a | b', '# head', 'x!', 'a == b',
    'two\nlines', ' indented', 'trailing ', 'tab\there', 'mail a@b.c', 'https://x.test', 'www.x.test',
    '- item', '+ item', '1. first', '2) second', '',
  ])('%j is rendered as Markdown', (text) => {
    expect(isPlainText(text)).toBe(false)
  })
})
