import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useBackgroundProfileContexts } from '../../app/composables/useBackgroundProfileContexts'
import { useProjectMovesStore } from '../../app/stores/project-moves'
import { moveErrorCode, moveErrorMessage } from '../../app/utils/project-moves'
import { localServiceProfileId } from '../../app/utils/service-profile'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, remoteProfile, remoteProfileId, signInActive, storeSession } from '../realtime/harness'

// The move requests go to the profile each concerns; both profiles here are one reference service.

const service = useReferenceService()

beforeEach(async () => {
  window.localStorage.clear()
  openWindow([localProfile(service), remoteProfile(service)])
  await signInActive(service)
  await storeSession(service, remoteProfileId)
  await useBackgroundProfileContexts().restoredContext(remoteProfileId)
  await service.fixture('seed', { projects: [{ id: 'project-light', name: 'Light project', ownerId: 'user-demo' }] })
})
afterEach(() => closeWindow())

const sentBy = async (path: string) => (await service.requests()).filter(request => request.path === path)

describe('moving through the project-moves store', () => {
  it('checks, asks the destination profile for a code, moves, and keeps the link left behind', async () => {
    const moves = useProjectMovesStore()
    expect(await moves.checks(localServiceProfileId, 'project-light')).toMatchObject({ ready: true, repository: { state: 'none' } })
    const offer = await moves.requestCode(remoteProfileId)
    expect(offer.code).toMatch(/^[A-Z2-9]{4}-[A-Z2-9]{4}$/)
    const [offered] = await sentBy('/api/v1/projects/transfers/offers')
    expect(offered?.method).toBe('POST')

    const result = await moves.move(localServiceProfileId, 'project-light', {
      destinationApiBase: service.endpoint, destinationLabel: 'Remote', code: offer.code, includeHistory: true,
    })
    expect(result.destinationProjectId).toMatch(/^project-/)
    expect(result.report?.counts).toBeDefined()
    const [sent] = await sentBy('/api/v1/projects/project-light/move')
    expect(sent?.body).toEqual({ destinationApiBase: service.endpoint, destinationLabel: 'Remote', code: offer.code, includeHistory: true })

    await moves.loadStubs(localServiceProfileId)
    const [stub] = moves.stubs[localServiceProfileId]!
    expect(stub).toMatchObject({ name: 'Light project', destinationLabel: 'Remote', destinationProjectId: result.destinationProjectId })
    await moves.removeStub(localServiceProfileId, stub!.id)
    expect(moves.stubs[localServiceProfileId]).toEqual([])
    await moves.loadStubs(localServiceProfileId)
    expect(moves.stubs[localServiceProfileId]).toEqual([])
  })

  it.each([
    ['a wrong code', () => ({ destinationApiBase: service.endpoint, code: 'AAAA-BBBB' }), 'destination_refused'],
    ['a destination off this machine', () => ({ destinationApiBase: 'https://example.org/api/v1', code: 'AAAA-BBBB' }), 'destination_invalid'],
  ])('fails with the named code for %s and leaves the project', async (_case, body, code) => {
    const moves = useProjectMovesStore()
    const failure = await moves.move(localServiceProfileId, 'project-light', { destinationLabel: 'Remote', includeHistory: false, ...body() })
      .then(() => null, (error: unknown) => error)
    expect(moveErrorCode(failure)).toBe(code)
    expect(moveErrorMessage(failure)).not.toBe('')
    expect((await moves.checks(localServiceProfileId, 'project-light')).ready).toBe(true)
  })
})
