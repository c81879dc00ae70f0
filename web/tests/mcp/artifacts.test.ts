import { describe, expect, it } from 'vitest'
import {
  argumentPairs, artifactInfoLine, artifactOf, canRevealArtifact, defaultNoteTitle, defaultSavePath, delimitedRows, errorMessageOf,
  imageTitle, messageUseOf, objectUrlType, withChip, prettyJson, remoteLabel, revealLabelOf, textViewOf, tileGroups, viewerGallery, wrappedIndex, type Artifact,
} from '../../app/utils/mcp/artifacts'

const artifact = (fields: Partial<Artifact> & { id: string }): Artifact => ({ name: `${fields.id}.bin`, kind: 'other', state: 'kept', ...fields })

describe('artifact labels', () => {
  it.each([
    ['extension, pixels and size', { name: 'chart.png', kind: 'image', width: 640, height: 480, bytes: 2048 }, 'PNG · 640×480 · 2 KB'],
    ['the kind without an extension', { name: 'README', kind: 'text', bytes: 12 }, 'text · 12 B'],
    ['an extension of more than 8 letters', { name: 'a.verylongext', kind: 'other' }, 'other'],
    ['only the last dot', { name: 'report.final.pdf', kind: 'pdf' }, 'PDF'],
    ['no size in pixels without both', { name: 'x.jpg', kind: 'image', width: 10 }, 'JPG'],
  ] as const)('joins %s', (_, fields, line) => {
    expect(artifactInfoLine(fields)).toBe(line)
  })

  it.each([
    ['a short prompt', { name: 'cat.png', call: { arguments: { prompt: '  a cat on a mat ' } } }, 'a cat on a mat'],
    ['a prompt of more than 8 words', { name: 'x.png', call: { arguments: { prompt: 'one two three four five six seven eight nine ten' } } }, 'one two three four five six seven eight…'],
    ['the name without its extension', { name: 'sunset.final.png' }, 'sunset.final'],
    ['a blank prompt', { name: 'plot.svg', call: { arguments: { prompt: '   ' } } }, 'plot'],
    ['a name that starts with a dot', { name: '.env' }, '.env'],
  ])('titles a new note from %s', (_, fields, title) => {
    expect(defaultNoteTitle(fields)).toBe(title)
  })

  it('saves under assets with the last name component only', () => {
    expect(defaultSavePath('chart.png')).toBe('assets/chart.png')
    expect(defaultSavePath('../../etc/passwd')).toBe('assets/passwd')
    expect(defaultSavePath('C:\\Users\\x\\evil.png')).toBe('assets/evil.png')
  })

  it('shows arguments as key and value, texts as they are', () => {
    expect(argumentPairs({ prompt: 'a cat', steps: 20, size: { w: 1 } })).toEqual(['prompt: a cat', 'steps: 20', 'size: {"w":1}'])
  })

  it('names a remote file by its host', () => {
    expect(remoteLabel({ name: 'far.png', origin: { type: 'url', ref: 'https://cdn.example:8443/x/far.png' } })).toBe('cdn.example:8443 · far.png')
    expect(remoteLabel({ name: 'far.png', origin: { type: 'url', ref: 'not a url' } })).toBe('far.png')
  })

  it.each([
    ['a reduced image', { name: 'shot.png', width: 800, height: 600, bytes: 200 * 1024, originalBytes: 3 * 1048576 }, 'shot.png · 800×600 · 3.0 MB → 200 KB'],
    ['an image sent as it was', { name: 'a.png', bytes: 100, originalBytes: 100 }, 'a.png · 100 B'],
    ['an image without sizes', { name: 'a.png', bytes: 'x' }, 'a.png'],
  ])('titles %s', (_, image, title) => {
    expect(imageTitle(image)).toBe(title)
  })
})

describe('reading artifacts from the service', () => {
  it('keeps what it knows and reads unknown kinds and states safely', () => {
    expect(artifactOf({ id: 'a', name: 'x', kind: 'script', state: 'weird', bytes: -1, width: 3, origin: { type: 'path', ref: '/x' }, call: { serverName: 's', arguments: 'no' } }))
      .toEqual({ id: 'a', name: 'x', kind: 'other', state: 'unread', width: 3, origin: { type: 'path', ref: '/x' }, call: { serverName: 's', tool: undefined, arguments: {}, durationMs: undefined } })
    expect(artifactOf({ name: 'no id' })).toBeNull()
    expect(artifactOf({ id: 'b' })?.name).toBe('b')
  })
})

describe('tiles and the viewer\'s gallery', () => {
  it('shows 4 of 7 kept images and opens the fifth from "+3"', () => {
    const images = Array.from({ length: 7 }, (_, index) => artifact({ id: `img${index + 1}`, kind: 'image' }))
    const groups = tileGroups([...images, artifact({ id: 'song', kind: 'audio' }), artifact({ id: 'doc', kind: 'pdf' }), artifact({ id: 'far', kind: 'image', state: 'remote' }), artifact({ id: 'lost', state: 'unread' })])
    expect(groups.images.map(image => image.id)).toEqual(['img1', 'img2', 'img3', 'img4'])
    expect([groups.moreImages, groups.fifthImage?.id]).toEqual([3, 'img5'])
    expect([groups.sounds, groups.files, groups.remote, groups.unread].map(list => list.map(entry => entry.id))).toEqual([['song'], ['doc'], ['far'], ['lost']])
  })

  it('moves through kept media only, with wrap-around', () => {
    const list = [artifact({ id: 'a', kind: 'image' }), artifact({ id: 't', kind: 'text' }), artifact({ id: 'p', kind: 'page' }), artifact({ id: 'v', kind: 'video' }), artifact({ id: 'r', kind: 'image', state: 'remote' }), artifact({ id: 'o' })]
    expect(viewerGallery(list).map(entry => entry.id)).toEqual(['a', 'v', 'o'])
    expect([wrappedIndex(2, 1, 3), wrappedIndex(0, -1, 3), wrappedIndex(1, 1, 3), wrappedIndex(0, 1, 0)]).toEqual([0, 2, 2, -1])
  })
})

describe('contents of artifacts', () => {
  it.each([
    ['a PDF whose answer would be HTML', { kind: 'pdf', mimeType: 'text/html' }, 'application/pdf'],
    ['an image labelled as a page', { kind: 'image', mimeType: 'text/html' }, 'application/octet-stream'],
    ['an SVG image, which could run scripts', { kind: 'image', mimeType: 'image/svg+xml' }, 'application/octet-stream'],
    ['a PNG', { kind: 'image', mimeType: 'image/PNG' }, 'image/png'],
    ['a video', { kind: 'video', mimeType: 'video/mp4; codecs=avc1' }, 'video/mp4'],
    ['a sound labelled as HTML', { kind: 'audio', mimeType: 'text/html' }, 'application/octet-stream'],
    ['another file', { kind: 'other', mimeType: 'text/html' }, 'application/octet-stream'],
  ] as const)('gives %s the type its kind allows', (_, fields, type) => {
    expect(objectUrlType(fields)).toBe(type)
  })

  it.each([
    ['text/markdown', 'markdown'], ['application/json; charset=utf-8', 'json'], ['text/csv', 'table'], ['text/tab-separated-values', 'table'],
    ['text/html', 'code'], [undefined, 'code'],
  ] as const)('shows %s as %s', (type, view) => {
    expect(textViewOf(type)).toBe(view)
  })

  it('pretty-prints JSON with 2 spaces and shows broken JSON raw', () => {
    expect(prettyJson('{"a":[1]}')).toBe('{\n  "a": [\n    1\n  ]\n}')
    expect(prettyJson('{"a":')).toBe('{"a":')
  })

  it.each([
    ['a quoted cell with doubled quotes', '"a ""b"""', ',', [['a "b"']]],
    ['line ends LF, CR LF and CR', 'a,b\nc,d\r\ne,f\rg,h', ',', [['a', 'b'], ['c', 'd'], ['e', 'f'], ['g', 'h']]],
    ['separators and line ends inside quotes', '"x,y","1\n2"\n3,', ',', [['x,y', '1\n2'], ['3', '']]],
    ['tabs', 'a\tb,c\n1\t2', '\t', [['a', 'b,c'], ['1', '2']]],
    ['a final line end', 'a\n', ',', [['a']]],
    ['nothing', '', ',', []],
  ] as const)('splits %s', (_, source, separator, rows) => {
    expect(delimitedRows(source, separator)).toEqual(rows)
  })
})

describe('revealing a file', () => {
  const local = { origin: { type: 'path', ref: '/home/me/a.png' } }
  it.each([
    ['a path on this computer\'s service', local, true, 'http://127.0.0.1:5173/api/v1', true],
    ['localhost', local, true, 'http://localhost:5173', true],
    ['IPv6 loopback', local, true, 'http://[::1]:5173', true],
    ['a .localhost host', local, true, 'http://dev.localhost', true],
    ['a remote service, even in the desktop shell', local, true, 'https://team.example.com', false],
    ['a lookalike host', local, true, 'http://localhost.example.com', false],
    ['outside the desktop shell', local, false, 'http://127.0.0.1:5173', false],
    ['a gone file', { ...local, reason: 'gone' }, true, 'http://127.0.0.1:5173', false],
    ['a protected file', { ...local, reason: 'protected' }, true, 'http://127.0.0.1:5173', false],
    ['a URL origin', { origin: { type: 'https://x', ref: 'https://x/a' } }, true, 'http://127.0.0.1:5173', false],
    ['no endpoint', local, true, undefined, false],
  ])('%s: %s', (_, fields, desktop, endpoint, allowed) => {
    expect(canRevealArtifact(fields, desktop, endpoint)).toBe(allowed)
  })

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'finder'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64)', 'explorer'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'folder'],
  ])('names the file manager for %s', (agent, label) => {
    expect(revealLabelOf(agent)).toBe(label)
  })
})

describe('failure texts', () => {
  it.each([
    ['the error of a JSON body', { data: { error: 'Artifact not found' } }, 'Artifact not found'],
    ['the error with its details', { data: { error: 'Invalid request', details: 'path is required' } }, 'Invalid request: path is required'],
    ['the error inside a binary body', { data: new Blob([JSON.stringify({ error: 'The file is protected.' })]) }, 'The file is protected.'],
    ['a binary body that is no JSON', Object.assign(new Error('[GET] "http://127.0.0.1/x": 404'), { data: new Blob(['<html>']) }), 'fallback'],
    ['the exception\'s own message', new Error('Offline'), 'Offline'],
    ['nothing usable', 'boom', 'fallback'],
  ])('reads %s', async (_, error, text) => {
    expect(await errorMessageOf(error, 'fallback')).toBe(text)
  })
})

describe('using an artifact in the next message', () => {
  it.each([
    ['an image, by its own type', artifact({ id: 'i', kind: 'image', mimeType: 'image/webp' }), { kind: 'image', type: 'image/webp' }],
    ['an image without a type', artifact({ id: 'i', kind: 'image' }), { kind: 'image', type: 'image/png' }],
    ['a file from a path', artifact({ id: 'f', name: 'data.bin', origin: { type: 'path', ref: '/tmp/data.bin' } }), { kind: 'chip', chip: { kind: 'file', id: 'original: /tmp/data.bin', title: 'data.bin' } }],
    ['a file a server made', artifact({ id: 'f', name: 'a.zip', call: { serverName: 'zipper' } }), { kind: 'chip', chip: { kind: 'file', id: 'made by zipper in this thread', title: 'a.zip' } }],
    ['a file of an unnamed tool', artifact({ id: 'f', name: 'a.zip' }), { kind: 'chip', chip: { kind: 'file', id: 'made by an MCP tool in this thread', title: 'a.zip' } }],
  ])('takes %s', (_, given, use) => {
    expect(messageUseOf(given)).toEqual(use)
  })

  it('writes a text as its name, a colon, a blank line and the text', () => {
    const use = messageUseOf(artifact({ id: 't', name: 'notes.md', kind: 'text' }))
    expect(use.kind === 'text' && use.draft('# Hi')).toBe('notes.md:\n\n# Hi')
  })

  it('replaces a chip with the same title', () => {
    const chips = [{ kind: 'file', id: 'old', title: 'a.zip' }, { kind: 'task', id: 't', title: 'Task' }]
    expect(withChip(chips, { kind: 'file', id: 'new', title: 'a.zip' })).toEqual([{ kind: 'file', id: 'new', title: 'a.zip' }, chips[1]])
    expect(withChip(chips, { kind: 'file', id: 'b', title: 'b.zip' })).toHaveLength(3)
  })
})
