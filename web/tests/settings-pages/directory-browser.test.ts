import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { browseFailureText, directoryQuery, hasParent, readDirectory } from '../../app/utils/directory-browser'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
  await service.fixture('directories', { paths: ['/srv/work/alpha', '/srv/work/beta'] })
})
afterEach(() => closeWindow())

describe('browsing the service\'s folders', () => {
  it('reads a folder with its parent and subfolders, and the root offers no ".."', async () => {
    const work = await readDirectory(' /srv/work ', false)
    expect(work).toEqual({ path: '/srv/work', parentPath: '/srv', directories: [{ name: 'alpha', path: '/srv/work/alpha' }, { name: 'beta', path: '/srv/work/beta' }] })
    expect(hasParent(work)).toBe(true)
    expect(hasParent(await readDirectory('/', false))).toBe(false)
  })

  it('shows the service\'s error for a folder it does not have', async () => {
    const failure = await readDirectory('/srv/none', false).catch(error => error)
    expect(browseFailureText(failure, 'Unable to browse this directory')).toBe('Directory not found')
  })

  it.each([
    ['an empty path', '  ', false, {}],
    ['a path in the workspace', ' alpha ', true, { path: 'alpha', relativeToWorkspace: 'true' }],
  ])('asks with %s', (_, path, relative, query) => {
    expect(directoryQuery(path, relative)).toEqual(query)
  })
})
