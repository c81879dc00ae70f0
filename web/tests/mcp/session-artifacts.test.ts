import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { forgetSessionArtifacts, useSessionArtifacts } from '../../app/composables/mcp/useSessionArtifacts'
import { errorMessageOf } from '../../app/utils/mcp/artifacts'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

// The thread's artifact store against the reference service.
const service = useReferenceService()
const thread = 'thread-artifacts'

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
  await service.fixture('seed', { threads: [{ id: thread, projectId: 'project-demo-personal', messages: [] }] })
  await service.fixture('artifacts', {
    sessionId: thread,
    artifacts: [
      { id: 'art-md', name: 'notes.md', kind: 'text', mimeType: 'text/markdown', content: '# Notes' },
      { id: 'art-page', name: 'page.pdf', kind: 'pdf', mimeType: 'text/html', content: '<script>alert(1)</script>' },
      { id: 'art-far', name: 'far.png', kind: 'image', state: 'remote', mimeType: 'image/png', origin: { type: 'https://cdn.example', ref: 'https://cdn.example/far.png' }, remoteContent: 'png' },
      { id: 'art-lost', name: 'lost.key', state: 'unread', reason: 'protected', message: 'The file is protected.' },
    ],
  })
})
afterEach(() => {
  forgetSessionArtifacts()
  closeWindow()
})

describe('the thread\'s artifacts', () => {
  it('keeps an artifact remembered from a live result after the fetched ones', async () => {
    const artifacts = useSessionArtifacts(thread)
    artifacts.remember([{ id: 'live-1', name: 'live.png', kind: 'image', state: 'kept' }, { id: 'art-md', name: 'stale name', kind: 'text', state: 'kept' }])
    await artifacts.load()
    expect(artifacts.list.map(artifact => artifact.id)).toEqual(['art-md', 'art-page', 'art-far', 'art-lost', 'live-1'])
    expect(artifacts.find('art-md')?.name).toBe('notes.md')
    expect(artifacts.loaded).toBe(true)
    expect(useSessionArtifacts(thread).list).toHaveLength(5)
  })

  it('reads a text once and gives a PDF the type of its kind, never the answer\'s', async () => {
    const artifacts = useSessionArtifacts(thread)
    await artifacts.load()
    expect(await artifacts.text(artifacts.find('art-md')!)).toBe('# Notes')
    await service.fixture('artifacts', { sessionId: thread, artifacts: [{ id: 'art-md', name: 'notes.md', kind: 'text', mimeType: 'text/markdown', content: 'changed' }] })
    expect(await artifacts.text(artifacts.find('art-md')!)).toBe('# Notes')
    const blob = await artifacts.blob(artifacts.find('art-page')!)
    expect(blob.type).toBe('application/pdf')
    const url = await artifacts.url(artifacts.find('art-page')!)
    expect(await artifacts.url(artifacts.find('art-page')!)).toBe(url)
  })

  it('fetches a remote file into the list and says why an unread one cannot be read', async () => {
    const artifacts = useSessionArtifacts(thread)
    await artifacts.load()
    const fetched = await artifacts.fetchRemote(artifacts.find('art-far')!)
    expect([fetched?.state, artifacts.find('art-far')?.state, artifacts.find('art-far')?.name]).toEqual(['kept', 'kept', 'far.png'])
    const failure = await artifacts.blob(artifacts.find('art-lost')!).catch(error => error)
    expect(await errorMessageOf(failure, 'The file could not be read.')).toBe('The file is protected.')
  })

  it('saves into the project and adds to a note once', async () => {
    const artifacts = useSessionArtifacts(thread)
    await artifacts.load()
    const markdown = artifacts.find('art-md')!
    expect(await artifacts.save(markdown, 'assets/notes.md')).toBe('assets/notes.md')
    const refused = await artifacts.save(markdown, '../notes.md').catch(error => error)
    expect(await errorMessageOf(refused, '')).toBe('Invalid request: The path must stay inside the project: ".." is not allowed')
    expect(await artifacts.addToNote(markdown, { newNote: { title: 'Notes', kind: 'note' } })).toEqual({ already: false })
    const saved = (await service.fixture('saved-files', undefined, 'GET')).files
    expect(saved.map((file: { path: string }) => file.path)).toEqual(['assets/notes.md'])
  })
})
