// @vitest-environment-options {"url": "http://localhost:3999/"}
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useVoiceIntentClient, type IntentSettings } from '../../app/composables/voice/useVoiceIntentClient'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'
import { useReferenceService } from '../support/devservice'

const service = useReferenceService()
const on: IntentSettings = { understandMeaning: true, talkOver: 'always', understandingModel: 'medium' }

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(closeWindow)

const intentRequests = async () => (await service.requests()).filter(request => request.path.startsWith('/api/v1/voice/'))

describe('the voice intent client', () => {
  it('asks the service with the chosen model and answers its intent', async () => {
    await service.fixture('voice-intents', { intents: [{ kind: 'stop-reading' }] })
    const client = useVoiceIntentClient(() => on)
    expect(await client.understand({ heard: 'stop reading', live: 'speaking', saying: 'The build', decision: null })).toEqual({ kind: 'stop-reading' })
    expect(await client.understand({ heard: 'and again', live: 'speaking' })).toBeNull()
    expect((await intentRequests()).map(request => request.status)).toEqual([200, 200])
  })

  it.each([
    ['understanding off', { ...on, understandMeaning: false }, 'stop'],
    ['talking over off', { ...on, talkOver: 'off' }, 'stop'],
    ['blank text', on, '   '],
  ])('sends nothing with %s', async (_case, settings, heard) => {
    expect(await useVoiceIntentClient(() => settings).understand({ heard })).toBeNull()
    expect(await intentRequests()).toEqual([])
  })

  it('gives no intent when the service fails', async () => {
    await service.fixture('fail', { method: 'POST', path: '/api/v1/voice/intent', status: 500 })
    expect(await useVoiceIntentClient(() => on).understand({ heard: 'stop' })).toBeNull()
  })

  it('gives up after 2.5 seconds', async () => {
    await service.fixture('delay', { method: 'POST', path: '/api/v1/voice/intent', ms: 4000 })
    await service.fixture('voice-intents', { intents: [{ kind: 'late' }] })
    const started = performance.now()
    expect(await useVoiceIntentClient(() => on).understand({ heard: 'stop' })).toBeNull()
    expect(performance.now() - started).toBeGreaterThanOrEqual(2400)
  }, 10_000)

  it('prepares the model only with understanding on, and ignores a failure', async () => {
    await useVoiceIntentClient(() => ({ ...on, understandMeaning: false })).prepare()
    expect(await intentRequests()).toEqual([])
    await service.fixture('fail', { method: 'POST', path: '/api/v1/voice/intent/prepare', status: 503 })
    await expect(useVoiceIntentClient(() => on).prepare()).resolves.toBeUndefined()
    await useVoiceIntentClient(() => on).prepare()
    expect((await intentRequests()).map(request => request.status)).toEqual([503, 200])
  })
})
