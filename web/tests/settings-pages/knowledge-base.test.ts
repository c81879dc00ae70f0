import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { translateMessage } from '../../i18n/translate'
import { useAppConfigStore } from '../../app/stores/app-config'
import {
  canDownloadEmbedding, downloadProgressText, embeddingDownloadProgress, knowledgeBaseRefusal, localEmbeddingModel, modelStatusLine,
  readKnowledgeBase, saveKnowledgeBase, type KnowledgeBaseForm,
} from '../../app/utils/settings/knowledge-base'
import { useReferenceService } from '../support/devservice'
import { closeWindow, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const t = (key: string, parameters?: Record<string, unknown>) => translateMessage(key, parameters)

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => closeWindow())

const form = (changes: Partial<KnowledgeBaseForm>): KnowledgeBaseForm => ({ enabled: true, mode: 'local', provider: '', model: '', ...changes })

describe('saving the knowledge base', () => {
  it('moving from a provider model to the local one writes the local model, then deletes the provider key', async () => {
    const store = useAppConfigStore()
    await saveKnowledgeBase(store, form({ mode: 'provider', provider: 'provider-openrouter', model: 'openai/gpt-4.1-mini' }), t)
    expect(readKnowledgeBase(store.appConfigs)).toEqual(form({ mode: 'provider', provider: 'provider-openrouter', model: 'openai/gpt-4.1-mini' }))
    const before = (await service.requests()).length
    await saveKnowledgeBase(store, form({ mode: 'local' }), t)
    const sent = (await service.requests()).slice(before).filter(request => request.method !== 'GET')
    expect(sent.map(request => [request.method, request.path])).toEqual([['POST', '/api/v1/config'], ['DELETE', '/api/v1/config/EMBEDDING']])
    expect(sent[0]!.body).toEqual([{ key: 'KNOWLEDGE_BASE', value: true }, { key: 'EMBEDDING_MODEL', value: localEmbeddingModel }])
    expect(store.getConfigValue('EMBEDDING')).toBeUndefined()
    expect(readKnowledgeBase(store.appConfigs).mode).toBe('local')
  })

  it('deletes nothing when the other mode\'s key was never stored', async () => {
    const store = useAppConfigStore()
    await store.fetchAppConfigs()
    const before = (await service.requests()).length
    await saveKnowledgeBase(store, form({ mode: 'local', enabled: false }), t)
    expect((await service.requests()).slice(before).some(request => request.method === 'DELETE')).toBe(false)
  })
})

describe('the knowledge base form', () => {
  it.each([
    ['stored exactly true', { KNOWLEDGE_BASE: true }, true],
    ['stored as text', { KNOWLEDGE_BASE: 'true' }, false],
    ['absent', {}, false],
  ])('the switch is on only when %s', (_, stored, enabled) => {
    expect(readKnowledgeBase(Object.entries(stored).map(([key, value]) => ({ key, value }))).enabled).toBe(enabled)
  })

  it('reads any embedding record that is not in provider mode as the local model', () => {
    expect(readKnowledgeBase([{ key: 'EMBEDDING', value: { mode: 'other', provider: 'p', model: 'm' } }]).mode).toBe('local')
  })

  it('refuses a provider without a model only in provider mode', () => {
    expect(knowledgeBaseRefusal(form({ mode: 'provider', provider: 'p' }))).toBe('modelSettings.rules.modelNotSet')
    expect(knowledgeBaseRefusal(form({ mode: 'local', provider: 'p' }))).toBe('')
  })

  it.each([
    ['switch on, stored on', true, true, true],
    ['switched off in the form, not yet saved', false, true, false],
    ['switched on in the form, not yet saved', true, false, false],
  ])('the download is offered with the %s', (_, enabled, stored, allowed) => {
    expect(canDownloadEmbedding(form({ enabled }), stored)).toBe(allowed)
  })
})

describe('the local embedding model', () => {
  const download = (state: 'downloading' | 'verifying', receivedBytes: number, totalBytes: number | null) => (
    { id: 'embedding', kind: 'embedding' as const, modelId: 'embedding', name: 'm', state, receivedBytes, totalBytes, percent: null })

  it.each([
    ['part of a known total', download('downloading', 52_428_800, 104_857_600), '50% · 50.0 MB of 100.0 MB'],
    ['more than the total', download('downloading', 2_097_152, 1_048_576), '100% · 2.0 MB of 1.0 MB'],
    ['no total yet', download('downloading', 1_572_864, null), 'Downloaded 1.5 MB'],
    ['verifying', download('verifying', 10, 10), 'Verifying downloaded model...'],
  ])('progress of %s', (_, running, text) => {
    expect(downloadProgressText(embeddingDownloadProgress(running)!, t)).toBe(text)
  })

  it.each([
    ['while reading', null, true, 'Checking whether the model is downloaded...'],
    ['without a status', null, false, 'Unable to check whether the local model is downloaded.'],
    ['not downloaded', { downloaded: false }, false, 'Model is not downloaded.'],
    ['downloaded with its size', { downloaded: true, sizeBytes: 146_145_056 }, false, 'Model downloaded · 139.4 MB'],
    ['downloaded without a size', { downloaded: true, sizeBytes: null }, false, 'Model downloaded'],
  ])('status line %s', (_, status, reading, line) => {
    expect(modelStatusLine(status, reading, t)).toBe(line)
  })
})
