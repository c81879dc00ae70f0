import { describe, expect, it } from 'vitest'
import { decodeNoteLinks, editorNoteLinkScan, encodeNoteLinks, encodedNoteLinkAt, findNoteLinks, formatNoteLink, noteLinkPath, parseNoteLink, stripNoteLinks } from '../../app/utils/notes/note-links'
import { groupLinksByLabel, linkLabel, linkTargetPath, noteThemes } from '../../app/utils/notes/links'
import type { TypedLink } from '../../app/utils/notes/types'
import { t } from './translate'

describe('the note-link syntax', () => {
  it.each([
    ['[[note:12|Ada]] rest', { type: 'note', id: '12', label: 'Ada', raw: '[[note:12|Ada]]' }],
    ['[[task:t-1|  Build it  ]]', { type: 'task', id: 't-1', label: 'Build it', raw: '[[task:t-1|  Build it  ]]' }],
    ['[[person:12|Ada]]', null],
    ['x [[note:12|Ada]]', null],
    ['[[note:1 2|Ada]]', null],
    ['[[note:12|]]', null],
    ['[[note:12|two\nlines]]', null],
    ['[[note:12|Ada]', null],
  ])('parseNoteLink(%j)', (text, link) => {
    expect(parseNoteLink(text)).toEqual(link)
  })

  it('writes a label without brackets, bars and line breaks', () => {
    expect(formatNoteLink('note', '1', 'a]b|c\n')).toBe('[[note:1|a b c]]')
    expect(formatNoteLink('note', '1', '  many   spaces ')).toBe('[[note:1|many spaces]]')
  })

  it.each([
    ['note', '12', '/v2/projects/p%201/notes/12'],
    ['note', '../../settings', '/v2/projects/p%201/notes/..%2F..%2Fsettings'],
    ['task', 'a/b', '/v2/projects/p%201/steps/a%2Fb'],
    ['specification', 's 1', '/v2/projects/p%201/plan?item=specification:s%201'],
    ['milestone', 'm?x', '/v2/projects/p%201/plan?item=milestone:m%3Fx'],
    ['note', '..', null],
    ['task', '.', null],
  ] as const)('a %s link to %j leads to %j', (type, id, path) => {
    expect(noteLinkPath('p 1', { type, id })).toBe(path)
  })

  it('strips links to their labels and leaves other text alone', () => {
    expect(stripNoteLinks('See [[note:1| Ada ]] and [[person:2|Bob]], [[note:3|x')).toBe('See Ada and [[person:2|Bob]], [[note:3|x')
    expect(stripNoteLinks('[[[note:1|a]]')).toBe('[a')
  })

  it.each([
    ['a link inside the label of an earlier one belongs to that label', '[[note:a|x [[note:b|y]] z', ['a:x [[note:b|y']],
    ['a well-formed link of another type hides a link in its label', '[[person:1|p [[note:b|y]] [[note:c|z]]', ['c:z']],
    ['a link after a label broken by a line', '[[note:a|x\n[[note:b|y]]', ['b:y']],
    ['a link after a label broken by a lone bracket', '[[note:a|x]y [[note:b|y]]', ['b:y']],
    ['an id holding an opening', '[[note:a[[note:b|y]]', ['a[[note:b:y']],
    ['an id broken by a space before a link', '[[note:a b [[task:c|d]]', ['c:d']],
    ['labels trimmed of every kind of white space', '[[note:a|\u00a0 y \u00a0]]', ['a:y']],
  ])('%s', (_name, text, links) => {
    expect(findNoteLinks(text).map(link => `${link.id}:${link.label}`)).toEqual(links)
  })

  it.each([
    ['[[note:12| Ada ]] rest', { type: 'note', id: '12', label: 'Ada', raw: '[[note:12| Ada ]]' }],
    ['[[milestone:m-1|Phase]]', { type: 'milestone', id: 'm-1', label: 'Phase', raw: '[[milestone:m-1|Phase]]' }],
    ['[[person:12|Ada]]', null],
    ['[[note:|Ada]]', null],
    ['[[note:1 2|Ada]]', null],
    ['[[note:12|]]', null],
    ['[[note:12|two\nlines]]', null],
    ['[[note:12|a]b]]', null],
    ['[[note:12|Ada', null],
    ['[\u00ad[note:12|Ada]]', null],
  ])('the editor reads the encoded link at the start of %j', (text, link) => {
    expect(encodedNoteLinkAt(text)).toEqual(link)
  })

  it('finds every link once in a text of many unclosed openings', () => {
    const text = '[[note:a|'.repeat(1000) + '\n[[note:b|B]]'
    expect(findNoteLinks(text).map(link => link.id)).toEqual(['b'])
  })
})

// Texts made of the pieces that matter to the link syntax, from a fixed seed so a failure repeats.
function randomTexts(count: number, seed: number): string[] {
  const pieces = ['[[', ']]', '[', ']', '|', ':', 'note:', 'task:', 'milestone:', 'person:', 'a', 'b1', ' ', '\u00a0', '\n', '```', '~~~', '\n```\n', '`', '[[note:x|y]]', '\u00ad', '\\', 'w'.repeat(300)]
  let state = seed
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648
    return state / 2147483648
  }
  return Array.from({ length: count }, () => Array.from({ length: 1 + Math.floor(next() * 24) }, () => pieces[Math.floor(next() * pieces.length)]).join(''))
}

// Where fenced code lies, read line by line: the editor leaves links there as text.
function insideFence(text: string, offset: number): boolean {
  let open: string | null = null
  let lineStart = 0
  for (const line of text.split('\n')) {
    const fence = /^ {0,3}(`{3,}|~{3,})/.exec(line)?.[1]
    const opensHere = Boolean(fence) && !open
    if (opensHere) open = fence!
    if (offset >= lineStart && offset <= lineStart + line.length) return open !== null
    if (fence && !opensHere && open && fence[0] === open[0] && fence.length >= open.length) open = null
    lineStart += line.length + 1
  }
  return open !== null
}

describe('the editor’s encoding of links', () => {
  it.each([
    ['no link at all', 'plain [ text ] with | bars'],
    ['links only', 'See [[note:1|A]], [[task:t-2| B ]] and [[[milestone:m|C]]'],
    ['links only inside fenced code', '```\n[[note:1|A]]\n```'],
    ['a broken opening already', '[\u00ad[note:a|x and [[task:b|y'],
    ['an escaped broken opening already', '[\u00ad\\[note:a|x and [[task:b|y'],
    ['links whose id or label holds a bracket', '[[note:a[1|x [y]] and [[task:b|[c]]'],
    ['one link whose label holds every other opening', `[[note:a|${'[[note:b|'.repeat(50)}]]`],
    ['unclosed openings only inside fenced code', 'See [[note:1|A]]\n~~~\n[[note:a|x\n~~~\n[[task:2|B]]'],
    ['untyped openings, one at the very end', 'See [[note:1|A]], [[x]] and [[note'],
    ['unclosed openings each near a line break or "]"', 'See [[note:a|x\nand [[task:b|y] then [[note:c|C]]'],
  ])('leaves a text with %s as it is', (_name, text) => {
    expect(encodeNoteLinks(text)).toBe(text)
  })

  it.each([
    ['an unclosed opening', '[[note:a|x\n[[note:b|B]]', '[\u00ad[note:a|x\n[[note:b|B]]'],
    ['unclosed openings in a row', '[[note:a|[[task:b|', '[\u00ad[note:a|[\u00ad[task:b|'],
    ['an opening of another type', '[[person:1|P', '[\u00ad[person:1|P'],
    ['openings right after untyped ones', '[[ab[[note:a|x [[ [[[[task:b|', '[[ab[\u00ad[note:a|x [[ [[[\u00ad[task:b|'],
    ['openings around a link with a bracket in its label', '[[note:a|\n[[note:b|x [y]] [[task:c|', '[\u00ad[note:a|\n[[note:b|x [y]] [\u00ad[task:c|'],
    [
      'openings before and after fenced code, not inside it',
      '[[note:a|\n```\n[[note:b|\n```\n[[note:c|C]] [[task:d| [[[task:e|',
      '[\u00ad[note:a|\n```\n[[note:b|\n```\n[[note:c|C]] [\u00ad[task:d| [[\u00ad[task:e|',
    ],
  ])('breaks %s so the reader passes it at once, in a text where one reading would go far', (_name, text, encoded) => {
    const far = `[[note:far|${'x'.repeat(300)}\n`
    expect(encodeNoteLinks(far + text)).toBe(`[\u00ad${far.slice(1)}${encoded}`)
  })

  it('reads every link outside fenced code, changes nothing else and writes the text back exactly', () => {
    for (const text of randomTexts(20_000, 7)) {
      const expected = findNoteLinks(text).filter(found => !insideFence(text, found.start)).map(({ type, id, label, raw }) => ({ type, id, label, raw }))
      const encoded = encodeNoteLinks(text)
      // The editor writes the openings back only for a text the encoding changed.
      expect(encoded === text ? encoded : decodeNoteLinks(encoded)).toBe(text)
      const read = []
      for (let at = encoded.indexOf('[['); at >= 0;) {
        const found = insideFence(encoded, at) ? null : encodedNoteLinkAt(encoded.slice(at))
        if (found) read.push(found)
        // Any other opening the reader meets has a "]", a line break or the end near, or ends
        // before a label (unless the text came broken).
        else if (!insideFence(encoded, at) && !/\[\u00ad\\?\[/.test(text) && !/^[^\]\n]{0,256}(?:[\]\n]|$)/.test(encoded.slice(at))) {
          expect(/^\[\[[a-z]+:/.test(encoded.slice(at)), JSON.stringify(text)).toBe(false)
        }
        at = encoded.indexOf('[[', found ? at + found.raw.length : at + 1)
      }
      expect(read, JSON.stringify(text)).toEqual(expected)
      expect(editorNoteLinkScan(text)).toBe(expected.length)
    }
  })
})

const link = (linkType: string, direction: 'in' | 'out', title: string, other: Partial<TypedLink['other']> = {}): TypedLink =>
  ({ id: `${linkType}-${title}`, linkType, direction, other: { type: 'note', id: title, title, ...other } })

describe('typed links', () => {
  it.each([
    ['mentions', 'out', 'Mentions'],
    ['mentions', 'in', 'Mentioned in'],
    ['supersedes', 'out', 'Replaces'],
    ['supersedes', 'in', 'Replaced by'],
    ['part_of', 'in', 'Has part'],
    ['refines', 'in', 'Refined by'],
  ] as const)('a %s link seen %s reads %j', (type, direction, label) => {
    expect(linkLabel({ linkType: type, direction }, t)).toBe(label)
  })

  it.each([
    ['note', 'n/1', '/v2/projects/p/notes/n%2F1'],
    ['task', 't1', '/v2/projects/p/steps/t1'],
    ['insight', 'i1', '/v2/projects/p/ideas'],
    ['specification', 's 1', '/v2/projects/p/plan?target=s%201'],
    ['milestone', 'm1', '/v2/projects/p/plan?item=milestone:m1'],
  ])('a link to a %s leads to its page', (type, id, path) => {
    expect(linkTargetPath('p', { other: { type, id } })).toBe(path)
  })

  it('finds themes and groups links by label, then by title', () => {
    const links = [
      link('part_of', 'out', 'Sea', { kind: 'theme' }),
      link('part_of', 'out', 'Chapter', { kind: 'note' }),
      link('mentions', 'out', 'item 10'),
      link('mentions', 'out', 'Item 2'),
      link('contradicts', 'in', 'Zed'),
    ]
    expect(noteThemes(links).map(entry => entry.other.title)).toEqual(['Sea'])
    expect(groupLinksByLabel(links, t).map(group => [group.label, group.links.map(entry => entry.other.title)])).toEqual([
      ['Contradicts', ['Zed']],
      ['Mentions', ['Item 2', 'item 10']],
      ['Part of', ['Chapter', 'Sea']],
    ])
  })
})
