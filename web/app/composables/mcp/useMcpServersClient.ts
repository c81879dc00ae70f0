import { computed, onScopeDispose, ref, shallowRef, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useServiceEventStream } from '../useServiceEventStream'
import { mcpServersViewOf } from '../../utils/mcp/server-helpers'
import type { McpAction, McpImportCandidate, McpParseResult, McpScope, McpServerConfig, McpServerView, McpServersView } from '../../utils/mcp/server-types'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'
import { servicePath } from '../../utils/service-address'
import { translateMessage as t } from '../../../i18n/translate'

type Answer<T> = { data?: T }

/** The MCP servers of the application, or of a project when its id is given, with every change to them. */
export function useMcpServersClient(projectId: MaybeRefOrGetter<string | null | undefined>) {
  // Each answer replaces the whole view, which can list a thousand tools per server: kept as it came,
  // so reading it (filters, groups) goes through no reactive proxies.
  const view = shallowRef<McpServersView | null>(null)
  const loading = ref(true)
  const busy = ref(false)
  const error = ref('')
  const servers = computed<McpServerView[]>(() => (view.value ? [...view.value.app, ...view.value.project, ...view.value.repository] : []))
  const project = () => toValue(projectId) || ''
  const query = () => (project() ? { projectId: project() } : undefined)
  const serverPath = (scope: McpScope, id: string) => servicePath`/mcp/servers/${scope}/${id}`
  const api = <T>(path: string, options: Parameters<ReturnType<typeof serviceApi>['api']>[1] = {}) => serviceApi().api<Answer<T>>(path, { query: query(), ...options })

  function accept(answer: Answer<unknown> | undefined): void {
    if (answer && 'data' in answer && answer.data !== undefined) view.value = mcpServersViewOf(answer.data)
  }

  async function refresh(): Promise<void> {
    const asked = project()
    try {
      const answer = await api<unknown>(asked ? servicePath`/projects/${asked}/mcp` : '/mcp/servers', { query: undefined })
      if (asked !== project()) return
      accept(answer)
      error.value = ''
    } catch (failure) {
      if (asked === project()) error.value = apiErrorText(failure, t('mcp.client.readFailed'))
    } finally {
      loading.value = !view.value
    }
  }

  async function change(run: () => Promise<Answer<unknown>>, failureText: string): Promise<string | undefined> {
    busy.value = true
    try {
      accept(await run())
      return undefined
    } catch (failure) {
      return apiErrorText(failure, failureText)
    } finally {
      busy.value = false
    }
  }

  const act = (server: Pick<McpServerView, 'scope' | 'id'>, action: McpAction) =>
    change(() => api(`${serverPath(server.scope, server.id)}/actions`, { method: 'POST', body: action }), t('mcp.client.actFailed'))

  const save = (scope: McpScope, server: McpServerConfig, previousId?: string) => change(() => api('/mcp/servers', {
    method: 'POST',
    query: undefined,
    body: {
      scope,
      server: server as unknown as Record<string, unknown>,
      ...(scope !== 'app' && project() ? { projectId: project() } : {}),
      ...(previousId && previousId !== server.id ? { previousId } : {}),
    },
  }), t('mcp.client.saveFailed'))

  async function remove(server: Pick<McpServerView, 'scope' | 'id'>): Promise<string | undefined> {
    const failed = await change(() => api(serverPath(server.scope, server.id), { method: 'DELETE' }), t('mcp.client.removeFailed'))
    await refresh()
    return failed
  }

  async function signIn(server: Pick<McpServerView, 'scope' | 'id'>): Promise<{ url?: string, error?: string }> {
    try {
      const answer = await api<{ url?: string }>(`${serverPath(server.scope, server.id)}/sign-in`, { method: 'POST' })
      return { url: typeof answer?.data?.url === 'string' ? answer.data.url : undefined }
    } catch (failure) {
      return { error: apiErrorText(failure, t('mcp.client.signInFailed')) }
    }
  }

  async function log(server: Pick<McpServerView, 'scope' | 'id'>): Promise<string[]> {
    try {
      const lines = (await api<{ lines?: unknown }>(`${serverPath(server.scope, server.id)}/log`))?.data?.lines
      return Array.isArray(lines) ? lines.map(String) : []
    } catch {
      return []
    }
  }

  async function listModels(server: Pick<McpServerView, 'scope' | 'id'>, kind: string): Promise<{ models?: Array<{ id: string, name?: string, description?: string }>, error?: string }> {
    try {
      const answer = await api<{ models?: Array<{ id: string, name?: string, description?: string }> }>(`${serverPath(server.scope, server.id)}/models/${encodeURIComponent(kind)}`)
      return { models: answer?.data?.models ?? [] }
    } catch (failure) {
      return { error: apiErrorText(failure, t('mcp.client.modelsFailed')) }
    }
  }

  async function parse(text: string): Promise<McpParseResult> {
    try {
      const data = (await api<McpParseResult>('/mcp/parse', { method: 'POST', query: undefined, body: { text } }))?.data
      return { servers: data?.servers ?? [], problems: data?.problems ?? [] }
    } catch (failure) {
      return { servers: [], problems: [apiErrorText(failure, t('mcp.client.parseFailed'))] }
    }
  }

  async function importCandidates(): Promise<McpImportCandidate[]> {
    try {
      const data = (await api<McpImportCandidate[]>('/mcp/import', { query: undefined }))?.data
      return Array.isArray(data) ? data : []
    } catch {
      return []
    }
  }

  watch(project, () => {
    view.value = null
    loading.value = true
    void refresh()
  }, { immediate: true })
  const stopEvents = useServiceEventStream().onEvent('mcp:status', () => void refresh())
  onScopeDispose(stopEvents)

  return { view, servers, loading, busy, error, refresh, act, save, remove, signIn, log, listModels, parse, importCandidates }
}
