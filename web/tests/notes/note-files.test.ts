// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { formChanged, formOfNote, saveBody } from '../../app/composables/useNoteForm'
import { noteFileUrl } from '../../app/composables/useNoteFileUrl'
import { noteLinkTargets } from '../../app/utils/notes/link-targets'
import { fileSizeText, isPreviewImage, openNoteFile, webAddress } from '../../app/utils/notes/note-files'
import type { Note } from '../../app/utils/notes/types'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'
import { t } from './translate'

const service = useReferenceService()
const project = 'project-demo-personal'
const picture = 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAFUlEQVR4nGPQyNsCRwwonDsnpsERAELyEzmHkz8mAAAAAElFTkSuQmCC'

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(closeWindow)

const fileReads = async (noteId: string) => (await service.requests()).filter(request => request.path.startsWith(`/api/v1/knowledge/${noteId}/attachments/`))

async function seededNote(files: Array<{ fileName: string, contentType: string, data: string }>) {
  const { notes } = await service.fixture('seed', { notes: [{ projectId: project, title: 'With files', kind: 'note', files }] })
  return notes[0] as string
}

describe('note files', () => {
  it('reads a picture once for every use, and again after a failed read', async () => {
    const id = await seededNote([{ fileName: 'a.png', contentType: 'image/png', data: picture }])
    await service.fixture('fail', { method: 'GET', path: `/api/v1/knowledge/${id}/attachments/a.png`, status: 500, count: 2 })
    await expect(noteFileUrl(id, 'a.png')).rejects.toBeTruthy()
    const first = await noteFileUrl(id, 'a.png')
    const second = await noteFileUrl(id, 'a.png')
    expect(first).toBe(second)
    expect(first.startsWith('blob:')).toBe(true)
    expect((await fileReads(id)).map(request => request.status)).toEqual([500, 500, 200])
  })

  it('downloads a file answered as HTML under its name instead of showing it', async () => {
    const id = await seededNote([{ fileName: 'page.png', contentType: 'text/html', data: btoa('<script>1</script>') }])
    const clicked: Array<{ href: string, download: string }> = []
    const click = HTMLAnchorElement.prototype.click
    HTMLAnchorElement.prototype.click = function () { clicked.push({ href: this.href, download: this.download }) }
    const opened: string[] = []
    const open = window.open
    window.open = ((url: string) => { opened.push(url); return null }) as typeof window.open
    try {
      await openNoteFile(id, { fileName: 'page.png', contentType: 'text/html', size: 18 })
    } finally {
      HTMLAnchorElement.prototype.click = click
      window.open = open
    }
    expect(opened).toEqual([])
    expect(clicked.map(entry => entry.download)).toEqual(['page.png'])
  })

  it.each([
    ['image/png', true], ['image/jpeg', true], ['image/webp', true], ['image/avif', true], ['image/gif', true],
    ['image/svg+xml', false], ['text/html', false], ['application/pdf', false],
  ])('previews %s: %s', (contentType, shown) => {
    expect(isPreviewImage({ contentType })).toBe(shown)
  })

  it.each([[0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1_048_575, '1024 KB'], [1_048_576, '1.0 MB'], [5_500_000, '5.2 MB']])('%i bytes read %s', (size, text) => {
    expect(fileSizeText(size, t)).toBe(text)
  })

  it.each([
    ['https://example.org/a', 'https://example.org/a'],
    ['http://example.org', 'http://example.org/'],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['not an address', null],
  ])('a source at %s links to %s', (url, address) => {
    expect(webAddress(url)).toBe(address)
  })
})

const stored: Note = { id: 'n1', projectId: 'p', title: 'Title', content: 'Text', kind: 'scene', fields: { year: 1840, gone: '' } }

describe('the note form', () => {
  it.each([
    ['nothing', {}, false],
    ['the title', { title: 'Other' }, true],
    ['the text', { content: 'Other' }, true],
    ['an empty value only', { fields: { year: 1840, gone: '', more: [] } }, false],
    ['a value', { fields: { year: 1841 } }, true],
  ])('is changed after a change of %s: %s', (_name, change, changed) => {
    expect(formChanged({ ...formOfNote(stored, ''), ...change }, stored)).toBe(changed)
  })

  it('counts a new note changed once it has a title, and saves values without empty ones', () => {
    expect(formChanged(formOfNote(null, 'scene'), null)).toBe(false)
    expect(formChanged({ ...formOfNote(null, 'scene'), title: ' x ' }, null)).toBe(true)
    expect(saveBody({ ...formOfNote(stored, ''), title: '  Spaced  ' })).toEqual({ title: 'Spaced', kind: 'scene', fields: { year: 1840 }, content: 'Text' })
  })

  it('offers the other active notes, the targets and the phases as link targets', () => {
    const notes: Note[] = [stored, { ...stored, id: 'n2', title: 'Other', kind: 'note' }, { ...stored, id: 'n3', title: 'Old', isActive: false }]
    const targets = noteLinkTargets(notes, 'n1', [{ name: 'note', label: 'Note', fields: [] }], [{ id: 's1', title: 'Ship' }], [{ id: 'm1', title: 'Beta' }], t)
    expect(targets).toEqual([
      { type: 'note', id: 'n2', label: 'Other', description: 'Note' },
      { type: 'specification', id: 's1', label: 'Ship', description: 'Target' },
      { type: 'milestone', id: 'm1', label: 'Beta', description: 'Phase' },
    ])
  })
})
