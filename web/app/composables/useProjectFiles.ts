import { onScopeDispose, ref, shallowRef, watch, type Ref } from 'vue'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import {
  fileName, mediaKind, mediaType, notAFileAnswer, parentPath, rootPath, unreportedStatuses, type MediaKind,
} from '../utils/project-files'

// The project files page's state: one load per shown path, older loads dropped at every step, and
// the object address of a shown media file released as soon as it is no longer shown.

export interface FileEntry {
  name: string
  path: string
  type: 'directory' | 'file'
  size: number
}

export interface TextFile {
  path: string
  content: string
  size: number
}

export interface MediaFile {
  path: string
  name: string
  kind: MediaKind
  url: string
  size: number
}

class FileReadError extends Error {
  constructor(message: string, readonly status: number | null) {
    super(message)
  }
}

function statusOf(failure: unknown): number | null {
  const answer = failure as { status?: unknown, statusCode?: unknown, response?: { status?: unknown } } | null
  const status = answer?.status ?? answer?.statusCode ?? answer?.response?.status
  return typeof status === 'number' ? status : null
}

async function errorTextOf(failure: unknown): Promise<string | null> {
  let data = (failure as { data?: unknown } | null)?.data
  if (data instanceof Blob) {
    try {
      data = JSON.parse(await data.text())
    } catch {
      data = null
    }
  }
  const text = data && typeof data === 'object' ? (data as { error?: unknown }).error : null
  return typeof text === 'string' && text.trim() ? text : null
}

async function readFailure(failure: unknown, fallback: (status: number | null) => string | null): Promise<FileReadError> {
  const status = statusOf(failure)
  return new FileReadError((await errorTextOf(failure)) ?? fallback(status) ?? '', status)
}

const isEntry = (value: unknown): value is FileEntry => {
  const entry = value as Partial<FileEntry> | null
  return !!entry && typeof entry.name === 'string' && typeof entry.path === 'string' && (entry.type === 'directory' || entry.type === 'file')
}

export function useProjectFiles(projectId: Ref<string>, path: Ref<string>, texts: { loadFailed: () => string, readFailed: (status: number) => string }) {
  const directory = ref(rootPath)
  const entries = shallowRef<FileEntry[]>([])
  const textFile = shallowRef<TextFile | null>(null)
  const mediaFile = shallowRef<MediaFile | null>(null)
  const mediaError = ref<string | null>(null)
  const loading = ref(false)
  const previewLoading = ref(false)
  const error = ref<string | null>(null)
  let generation = 0

  function releaseMedia(): void {
    if (mediaFile.value) URL.revokeObjectURL(mediaFile.value.url)
    mediaFile.value = null
  }

  const api = () => serviceApi().api

  async function listFolder(project: string, folder: string): Promise<{ directory: string, entries: FileEntry[] }> {
    const answer = await api()<{ directory?: unknown, entries?: unknown }>(servicePath`/projects/${project}/files`, { query: { path: folder } })
    return {
      directory: typeof answer?.directory === 'string' ? answer.directory : folder,
      entries: Array.isArray(answer?.entries) ? answer.entries.filter(isEntry) : [],
    }
  }

  async function readMedia(project: string, file: string): Promise<Blob> {
    try {
      const bytes = await api()<Blob>(servicePath`/projects/${project}/files/media`, { query: { path: file }, responseType: 'blob' })
      return new Blob([bytes], { type: mediaType(file) })
    } catch (failure) {
      throw await readFailure(failure, status => texts.readFailed(status ?? 0))
    }
  }

  async function readText(project: string, file: string): Promise<TextFile> {
    try {
      const answer = await api()<Partial<TextFile>>(servicePath`/projects/${project}/files/content`, { query: { path: file } })
      return { path: typeof answer?.path === 'string' ? answer.path : file, content: typeof answer?.content === 'string' ? answer.content : '', size: Number(answer?.size) || 0 }
    } catch (failure) {
      throw await readFailure(failure, () => null)
    }
  }

  async function load(): Promise<void> {
    generation += 1
    const started = generation
    const current = (): boolean => started === generation
    const project = projectId.value
    const shown = path.value
    loading.value = true
    previewLoading.value = shown !== rootPath
    error.value = null
    mediaError.value = null
    textFile.value = null
    releaseMedia()
    try {
      if (shown === rootPath) {
        await showFolder(project, rootPath, current)
        return
      }
      const kind = mediaKind(shown)
      let file: { text: TextFile } | { media: Blob, kind: MediaKind } | null = null
      try {
        file = kind ? { media: await readMedia(project, shown), kind } : { text: await readText(project, shown) }
      } catch (failure) {
        if (!current()) return
        if (!(failure instanceof FileReadError && failure.status === 400 && failure.message === notAFileAnswer)) throw failure
      }
      if (!current()) return
      if (!file) {
        await showFolder(project, shown, current)
        return
      }
      const parent = await listFolder(project, parentPath(shown))
      if (!current()) return
      directory.value = parent.directory
      entries.value = parent.entries
      if ('text' in file) textFile.value = file.text
      else mediaFile.value = { path: shown, name: fileName(shown), kind: file.kind, url: URL.createObjectURL(file.media), size: file.media.size }
    } catch (failure) {
      if (!current()) return
      const status = failure instanceof FileReadError ? failure.status : statusOf(failure)
      error.value = (failure instanceof FileReadError ? failure.message : await errorTextOf(failure)) || texts.loadFailed()
      entries.value = []
      if (status === null || !unreportedStatuses.has(status)) reportUiDiagnostic('browser', failure, { operation: 'project_files_load', projectId: project })
    } finally {
      if (current()) {
        loading.value = false
        previewLoading.value = false
      }
    }
  }

  async function showFolder(project: string, folder: string, current: () => boolean): Promise<void> {
    const listing = await listFolder(project, folder)
    if (!current()) return
    directory.value = listing.directory
    entries.value = listing.entries
  }

  watch([projectId, path], () => void load(), { immediate: true })
  onScopeDispose(() => {
    generation += 1
    releaseMedia()
  })

  return { directory, entries, textFile, mediaFile, mediaError, loading, previewLoading, error, load }
}
