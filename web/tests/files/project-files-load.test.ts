import { beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useProjectFiles } from '../../app/composables/useProjectFiles'
import { installServiceApi } from '../../app/utils/service-api'
import { useUiDiagnosticReporter } from '../../app/utils/ui-diagnostics'

type Answer = { resolve: (value: unknown) => void, reject: (error: unknown) => void }
let pending: Array<{ path: string, query: Record<string, string>, answer: Answer }>
const reports = vi.fn()

const failure = (status: number, error: string) => Object.assign(new Error(error), { status, data: { error } })
const settle = () => new Promise(resolve => setTimeout(resolve, 0))
const take = (path: string, file: string) => {
  const index = pending.findIndex(request => request.path.endsWith(path) && request.query.path === file)
  if (index < 0) throw new Error(`no request for ${path} ${file}: ${JSON.stringify(pending.map(request => [request.path, request.query]))}`)
  return pending.splice(index, 1)[0]!.answer
}

function open(path: string) {
  const scope = effectScope()
  const shown = ref(path)
  const files = scope.run(() => useProjectFiles(ref('p1'), shown, { loadFailed: () => 'Не удалось загрузить эту папку', readFailed: status => `(${status})` }))!
  return { files, shown, stop: () => scope.stop() }
}

beforeEach(() => {
  pending = []
  reports.mockReset()
  useUiDiagnosticReporter({ report: reports })
  installServiceApi({
    api: ((path: string, options: { query: Record<string, string> }) => new Promise((resolve, reject) => {
      pending.push({ path, query: options.query, answer: { resolve, reject } })
    })) as never,
    apiBase: 'http://127.0.0.1:1', navigate: () => {}, currentPath: () => '/',
  })
})

describe('loading a files path', () => {
  it('lists a path as a folder when the service answers that it is not a file, whatever the interface language', async () => {
    const { files } = open('src')
    take('/files/content', 'src').reject(failure(400, 'The requested path is not a file'))
    await settle()
    take('/files', 'src').resolve({ directory: 'src', entries: [{ name: 'main.ts', path: 'src/main.ts', type: 'file', size: 3 }] })
    await settle()
    expect([files.directory.value, files.entries.value.map(entry => entry.name), files.error.value, files.loading.value]).toEqual(['src', ['main.ts'], null, false])
    expect(reports).not.toHaveBeenCalled()
  })

  it('reads .env as text and lists its parent', async () => {
    const { files } = open('.env')
    take('/files/content', '.env').resolve({ path: '.env', content: 'KEY=1', size: 5 })
    await settle()
    take('/files', '.').resolve({ directory: '.', entries: [] })
    await settle()
    expect(files.textFile.value).toEqual({ path: '.env', content: 'KEY=1', size: 5 })
  })

  it.each([[400, false], [404, false], [413, false], [415, false], [500, true]])('a %d answer shows its sentence, reported: %s', async (status, reported) => {
    const { files } = open('notes.txt')
    take('/files/content', 'notes.txt').reject(failure(status, 'The service said no'))
    await settle()
    expect([files.error.value, files.entries.value]).toEqual(['The service said no', []])
    expect(reports.mock.calls.length > 0).toBe(reported)
  })

  it('drops the answers of a load that a newer one replaced', async () => {
    const { files, shown } = open('a.txt')
    shown.value = '.'
    await nextTick()
    take('/files', '.').resolve({ directory: '.', entries: [{ name: 'b', path: 'b', type: 'directory', size: 0 }] })
    await settle()
    take('/files/content', 'a.txt').resolve({ path: 'a.txt', content: 'old', size: 3 })
    await settle()
    expect([files.textFile.value, files.entries.value.map(entry => entry.name)]).toEqual([null, ['b']])
  })

  it('releases the object address of a video when a folder is shown', async () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:video')
    const { files, shown } = open('clip.mp4')
    take('/files/media', 'clip.mp4').resolve(new Blob(['bytes']))
    await settle()
    take('/files', '.').resolve({ directory: '.', entries: [] })
    await settle()
    expect(files.mediaFile.value?.url).toBe('blob:video')
    shown.value = 'docs'
    await nextTick()
    expect(revoke).toHaveBeenCalledWith('blob:video')
    expect(files.mediaFile.value).toBeNull()
  })
})
