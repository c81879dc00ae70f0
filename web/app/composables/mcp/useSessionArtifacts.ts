import { reactive } from 'vue'
import { artifactOf, artifactsOf, type Artifact, objectUrlType } from '~/utils/mcp/artifacts'
import { saveFile, type SaveFileResult } from '~/utils/save-file'
import { servicePath } from '~/utils/service-address'
import { serviceApi } from '~/utils/service-api'

// The artifacts of one thread, shared by every component that shows them and kept for the life of
// the interface: the list, whether it was read, and each file's object URL and text once read.

interface ArtifactCache {
  list: Artifact[]
  loaded: boolean
  urls: Record<string, string>
  texts: Record<string, string>
}

const caches = new Map<string, ArtifactCache>()

function cacheOf(sessionId: string): ArtifactCache {
  let cache = caches.get(sessionId)
  if (!cache) {
    cache = reactive({ list: [], loaded: false, urls: {}, texts: {} }) as ArtifactCache
    caches.set(sessionId, cache)
  }
  return cache
}

/** Forgets every thread's artifacts and releases their object URLs (tests, sign-out). */
export function forgetSessionArtifacts(): void {
  for (const cache of caches.values()) for (const url of Object.values(cache.urls)) URL.revokeObjectURL(url)
  caches.clear()
}

export interface NoteTarget {
  noteId?: string
  newNote?: { title: string, kind: string }
}

export function useSessionArtifacts(sessionId: string) {
  const cache = cacheOf(sessionId)
  const base = servicePath`/chat/sessions/${sessionId}/artifacts`
  const path = (artifactId: string) => `${base}${servicePath`/${artifactId}`}`
  let loading: Promise<void> | null = null

  function upsert(artifact: Artifact): void {
    const index = cache.list.findIndex(entry => entry.id === artifact.id)
    if (index >= 0) cache.list.splice(index, 1, { ...cache.list[index]!, ...artifact })
    else cache.list.push(artifact)
  }

  function remember(artifacts: readonly unknown[]): void {
    for (const artifact of artifactsOf(artifacts)) {
      if (!cache.list.some(entry => entry.id === artifact.id)) cache.list.push(artifact)
    }
  }

  async function fetchList(): Promise<void> {
    const answer = await serviceApi().api<{ artifacts?: unknown }>(base)
    const fetched = artifactsOf(answer?.artifacts)
    const ids = new Set(fetched.map(artifact => artifact.id))
    cache.list = [...fetched, ...cache.list.filter(artifact => !ids.has(artifact.id))]
    cache.loaded = true
  }

  function load(force = false): Promise<void> {
    if (cache.loaded && !force) return Promise.resolve()
    if (!loading) loading = fetchList().finally(() => { loading = null })
    return loading
  }

  const find = (artifactId: string) => cache.list.find(artifact => artifact.id === artifactId)

  async function blob(artifact: Artifact): Promise<Blob> {
    const answer = await serviceApi().api<Blob>(path(artifact.id), { responseType: 'blob' })
    return new Blob([answer], { type: objectUrlType(artifact) })
  }

  async function url(artifact: Artifact): Promise<string> {
    const known = cache.urls[artifact.id]
    if (known) return known
    const made = URL.createObjectURL(await blob(artifact))
    const raced = cache.urls[artifact.id]
    if (raced) {
      URL.revokeObjectURL(made)
      return raced
    }
    cache.urls[artifact.id] = made
    return made
  }

  async function text(artifact: Artifact): Promise<string> {
    const known = cache.texts[artifact.id]
    if (known !== undefined) return known
    const answer = await serviceApi().api<Blob>(path(artifact.id), { responseType: 'blob' })
    const read = await answer.text()
    cache.texts[artifact.id] = read
    return read
  }

  async function download(artifact: Artifact): Promise<SaveFileResult> {
    const answer = await serviceApi().api<Blob>(path(artifact.id), { responseType: 'blob', query: { download: 1 } })
    return saveFile(new Blob([answer], { type: 'application/octet-stream' }), artifact.name)
  }

  async function save(artifact: Artifact, savePath: string): Promise<string> {
    const answer = await serviceApi().api<{ path?: unknown }>(`${path(artifact.id)}/save`, { method: 'POST', body: { path: savePath } })
    return typeof answer?.path === 'string' ? answer.path : savePath
  }

  async function fetchRemote(artifact: Artifact): Promise<Artifact | null> {
    const answer = await serviceApi().api<{ artifact?: unknown }>(`${path(artifact.id)}/fetch`, { method: 'POST', body: {} })
    const fetched = artifactOf(answer?.artifact)
    if (fetched) upsert(fetched)
    return fetched
  }

  async function addToNote(artifact: Artifact, body: NoteTarget): Promise<{ already: boolean }> {
    const answer = await serviceApi().api<{ already?: unknown }>(`${path(artifact.id)}/note`, { method: 'POST', body: { ...body } })
    return { already: answer?.already === true }
  }

  return {
    get list() { return cache.list },
    get loaded() { return cache.loaded },
    remember, load, find, url, text, blob, download, save, fetchRemote, addToNote,
  }
}

export type SessionArtifacts = ReturnType<typeof useSessionArtifacts>
