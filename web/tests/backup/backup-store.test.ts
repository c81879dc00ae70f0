import { fetch as nodeFetch } from 'undici'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useServiceProfileRegistry } from '../../app/composables/useServiceProfileRegistry'
import { useProjectsStore } from '../../app/stores/projects'
import { StaleServiceProfileResponseError } from '../../app/utils/service-errors'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, remoteProfile, remoteProfileId, signInActive, storeSession } from '../realtime/harness'

const service = useReferenceService()
let saved: Blob[] = []

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service), remoteProfile(service)])
  await signInActive(service)
  saved = []
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    saved.push(blob as Blob)
    return 'blob:saved'
  })
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  closeWindow()
})

// The window's fetch here is Node's, which cannot read the window's form bodies: they are encoded
// by the window's own Request first, as a browser's fetch does.
function windowForms(): void {
  vi.restoreAllMocks()
  const send = nodeFetch as unknown as typeof fetch
  vi.stubGlobal('fetch', async (input: string, init: RequestInit) => {
    const request = new Request(input, init)
    return send(request.url, { method: request.method, headers: [...request.headers.entries()], body: new Uint8Array(await request.arrayBuffer()) })
  })
}
const archiveFile = (bytes: ArrayBuffer | string, name: string) => new File([bytes], name)

const backupRequests = async (projectId: string) =>
  (await service.requests()).filter(request => request.path === `/api/v1/projects/${projectId}/backup`)

describe('backing up and restoring through the projects store', () => {
  it('downloads the archive with only the bearer header and saves it under the service\'s name', async () => {
    const store = useProjectsStore()
    expect(await store.downloadProjectBackup('project-demo-personal', 'zip', true, 'everything')).toBe('saved')
    const [sent] = await backupRequests('project-demo-personal')
    expect(sent).toMatchObject({ query: { format: 'zip', includeWorkspaceFiles: 'true', preset: 'everything' }, teamHeader: null })
    expect(sent?.session).toBeTruthy()
    expect(saved).toHaveLength(1)
    expect(new Uint8Array(await saved[0]!.arrayBuffer()).slice(0, 2)).toEqual(new Uint8Array([0x50, 0x4b]))
  })

  it.each([
    ['the service\'s sentence', { error: 'The disk is full.' }, 'The disk is full.'],
    ['the fallback without one', { code: 'broken' }, 'Unable to download project backup.'],
  ])('fails a download with %s', async (_case, body, text) => {
    await service.fixture('fail', { status: 500, path: '/api/v1/projects/project-demo-personal/backup', count: 1, body })
    await expect(useProjectsStore().downloadProjectBackup('project-demo-personal', 'tar.gz')).rejects.toThrow(text)
    expect(saved).toHaveLength(0)
  })

  it('drops a download whose answer arrives after the active profile changed', async () => {
    await storeSession(service, remoteProfileId)
    await service.fixture('delay', { ms: 400, path: '/api/v1/projects/project-demo-personal/backup', count: 1 })
    const download = useProjectsStore().downloadProjectBackup('project-demo-personal', 'tar.gz')
    await new Promise(resolve => setTimeout(resolve, 100))
    useServiceProfileRegistry().selectProfile(remoteProfileId)
    await expect(download).rejects.toBeInstanceOf(StaleServiceProfileResponseError)
    expect(saved).toHaveLength(0)
  })

  it('restores an archive as a new project, lists it, and reads the report it kept', async () => {
    const store = useProjectsStore()
    await store.downloadProjectBackup('project-demo-personal', 'tar.gz')
    const archive = await saved[0]!.arrayBuffer()
    windowForms()
    const result = await store.restoreProjectBackup(archiveFile(archive, 'demo.tar.gz'), null, useServiceProfileRegistry().activeProfile.value!.id)
    expect(result.restoreReport?.projectId).toBe(result.id)
    await vi.waitFor(() => expect(store.projects.map(project => project.id)).toContain(result.id))
    expect(await store.fetchProjectRestoreReport(result.id)).toEqual(result.restoreReport)
    expect(await store.fetchProjectRestoreReport('project-demo-personal')).toBeNull()
  })

  it('says why a restore was refused', async () => {
    windowForms()
    const refused = useProjectsStore().restoreProjectBackup(archiveFile('not an archive', 'x.zip'), null, useServiceProfileRegistry().activeProfile.value!.id)
    await expect(refused).rejects.toThrow('The file is not a backup: send a .tar.gz or .zip archive made by Quorbital.')
  })
})
