// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { Markdown } from '@tiptap/markdown'
import StarterKit from '@tiptap/starter-kit'
import { decodeNoteLinks, encodeNoteLinks } from '../../app/utils/notes/note-links'
import { isAllowedWebAddress, keptBlockExtensions, keptImageExtension, noteLinkExtension, noteLinkMarkdown } from '../../app/utils/notes/editor-extensions'

let editor: Editor | undefined
afterEach(() => editor?.destroy())

function open(markdown: string): Editor {
  editor = new Editor({
    element: document.createElement('div'),
    extensions: [
      Markdown.configure({ markedOptions: { gfm: true } }),
      StarterKit.configure({ link: { openOnClick: false, isAllowedUri: (url: string) => isAllowedWebAddress(url) } }),
      noteLinkExtension('p'),
      ...keptBlockExtensions,
      keptImageExtension,
    ],
    content: encodeNoteLinks(markdown),
    contentType: 'markdown',
  })
  return editor
}

const table = '| a | b |\n|---|---|\n| 1 | 2 |'
const html = '<div class="agent">\n  <b>kept</b>\n</div>'

describe('the note editor’s Markdown', () => {
  it('keeps a table, an HTML block and a picture verbatim after a one-word edit', () => {
    const note = open(`First words here.\n\n${table}\n\n${html}\n\nSee ![map](https://example.org/map.png) now.`)
    note.commands.setTextSelection(1)
    note.commands.insertContent('New ')
    const saved = note.getMarkdown()
    expect(saved).toContain('New First words here.')
    expect(saved).toContain(table)
    expect(saved).toContain(html)
    expect(saved).toContain('![map](https://example.org/map.png)')
    expect(note.view.dom.querySelector('img')).toBeNull()
    expect(note.view.dom.querySelector('b')).toBeNull()
  })

  it('reads note links into link nodes and writes them back', () => {
    const note = open('See [[note:12|Ada]] and [[person:12|Bob]] and [[note:..|Up]].')
    const links = [...note.view.dom.querySelectorAll('[data-link]')]
    expect(links.map(link => [link.tagName, link.getAttribute('href'), link.textContent])).toEqual([
      ['A', '/v2/projects/p/notes/12', 'Ada'],
      ['SPAN', null, 'Up'],
    ])
    const saved = decodeNoteLinks(note.getMarkdown())
    expect(saved.startsWith('See [[note:12|Ada]] and ')).toBe(true)
    expect(saved.endsWith(' and [[note:..|Up]].')).toBe(true)
    // Plain text that only looks like a link may come back escaped; it reads the same.
    expect(saved.replace(/\\/g, '')).toContain('[[person:12|Bob]]')
  })

  it('leaves links in fenced code as text and writes them back unchanged', () => {
    const text = 'Before [[note:1|A]].\n\n```\n[[note:2|B]]\n```'
    expect(encodeNoteLinks(text)).toBe(text)
    const note = open(text)
    expect(note.view.dom.querySelectorAll('[data-link]')).toHaveLength(1)
    expect(decodeNoteLinks(note.getMarkdown())).toBe(text)
    expect(decodeNoteLinks('`[\u00ad[note:3|C`')).toBe('`[[note:3|C`')
  })

  it('shows unclosed openings as text and writes them back', () => {
    const note = open('Open [[note:a|x and [[task:b|y\n\nThen [[note:c|C]].')
    expect([...note.view.dom.querySelectorAll('[data-link]')].map(link => link.textContent)).toEqual(['C'])
    expect(note.view.dom.textContent?.replaceAll('\u00ad', '')).toContain('Open [[note:a|x and [[task:b|y')
    const saved = decodeNoteLinks(note.getMarkdown())
    expect(saved).not.toContain('\u00ad')
    expect(decodeNoteLinks('\\[\u00ad\\[note:a|x')).toBe('\\[\\[note:a|x')
    expect(saved.replace(/\\/g, '')).toBe('Open [[note:a|x and [[task:b|y\n\nThen [[note:c|C]].')
  })

  it('writes a link node without a valid type as its label', () => {
    expect(noteLinkMarkdown({ id: 'person:1', label: 'Ada' })).toBe('Ada')
    expect(noteLinkMarkdown({ id: 'note:1', label: 'a]b' })).toBe('[[note:1|a b]]')
  })

  it.each([
    ['https://example.org', true],
    ['http://example.org', true],
    ['mailto:a@example.org', true],
    ['javascript:alert(1)', false],
    ['data:text/html,x', false],
    ['/v2/projects/p', false],
  ])('makes %s a web link: %s', (url, allowed) => {
    expect(isAllowedWebAddress(url)).toBe(allowed)
    const note = open(`[x](${url})`)
    const href = note.view.dom.querySelector('a')?.getAttribute('href') ?? ''
    expect(href).toBe(allowed ? url : '')
  })
})
