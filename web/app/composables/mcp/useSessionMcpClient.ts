import { computed, onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useServiceEventStream } from '../useServiceEventStream'
import type { McpResource } from '../research/useComposerInput'
import { serviceApi } from '../../utils/service-api'
import { apiErrorText } from '../../utils/service-errors'
import { servicePath } from '../../utils/service-address'
import { translateMessage as t } from '../../../i18n/translate'

type Answer<T> = { data?: T }

export interface SessionMcpGroup {
  key: string
  name: string
  support: boolean
  tools: string[]
  on: boolean
}

export interface SessionMcpTool {
  name: string
  title: string
  readOnly: boolean
  allowed: boolean
  on: boolean
}

/** One server as a thread sees it: `locked` when the settings keep it off, `on` for this thread. */
export interface SessionMcpServer {
  key: string
  name: string
  status: string
  error: string | null
  locked: boolean
  on: boolean
  groups: SessionMcpGroup[]
  tools: SessionMcpTool[]
}

export interface SessionMcpPromptArgument {
  name: string
  description: string
  required: boolean
}

export interface SessionMcpPrompt {
  server: string
  serverName: string
  name: string
  command: string
  description: string
  arguments: SessionMcpPromptArgument[]
}

/** A switch of a thread: the whole server, or one of its groups or tools. */
export type SessionMcpSwitch = { server: string, on: boolean, group?: string, tool?: string }

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? value as T[] : [])

/** The MCP servers, prompts and resources of one thread; without a thread every list is empty. */
export function useSessionMcpClient(sessionId: MaybeRefOrGetter<string | null | undefined>) {
  const servers = ref<SessionMcpServer[]>([])
  const prompts = ref<SessionMcpPrompt[]>([])
  const loaded = ref(false)
  const inUse = computed(() => servers.value.filter(server => server.on && !server.locked))
  const thread = () => toValue(sessionId) || ''
  const base = (id: string) => servicePath`/chat/sessions/${id}/mcp`

  async function refresh(): Promise<void> {
    const asked = thread()
    if (!asked) {
      servers.value = []
      loaded.value = false
      return
    }
    try {
      const answer = await serviceApi().api<Answer<unknown>>(base(asked))
      if (asked === thread()) servers.value = listOf<SessionMcpServer>(answer?.data)
    } catch {
      if (asked === thread()) servers.value = []
    } finally {
      if (asked === thread()) loaded.value = true
    }
  }

  async function loadPrompts(): Promise<void> {
    const asked = thread()
    if (!asked) {
      prompts.value = []
      return
    }
    try {
      const answer = await serviceApi().api<Answer<unknown>>(`${base(asked)}/prompts`)
      if (asked === thread()) prompts.value = listOf<SessionMcpPrompt>(answer?.data)
    } catch {
      if (asked === thread()) prompts.value = []
    }
  }

  /** Switches a server, group or tool for this thread; resolves to the failure text, or nothing. */
  async function toggle(change: SessionMcpSwitch): Promise<string | undefined> {
    const asked = thread()
    if (!asked) return t('mcp.thread.changeFailed')
    const body = { server: change.server, on: change.on, ...(change.group ? { group: change.group } : change.tool ? { tool: change.tool } : {}) }
    try {
      const answer = await serviceApi().api<Answer<unknown>>(base(asked), { method: 'PUT', body })
      if (asked === thread()) servers.value = listOf<SessionMcpServer>(answer?.data)
      return undefined
    } catch (failure) {
      return apiErrorText(failure, t('mcp.thread.changeFailed'))
    }
  }

  async function promptText(prompt: Pick<SessionMcpPrompt, 'server' | 'name'>, values: Record<string, string>): Promise<string> {
    const answer = await serviceApi().api<Answer<{ text?: unknown }>>(`${base(thread())}/prompts`, {
      method: 'POST', body: { server: prompt.server, name: prompt.name, arguments: values },
    })
    return typeof answer?.data?.text === 'string' ? answer.data.text : ''
  }

  async function resources(query: string): Promise<McpResource[]> {
    const asked = thread()
    if (!asked) return []
    try {
      const answer = await serviceApi().api<Answer<unknown>>(`${base(asked)}/resources`, { query: { q: query } })
      return listOf<McpResource>(answer?.data)
    } catch {
      return []
    }
  }

  async function resourceText(resource: McpResource): Promise<string> {
    const answer = await serviceApi().api<Answer<{ text?: unknown }>>(`${base(thread())}/resources`, {
      method: 'POST', body: { server: resource.serverKey ?? resource.server, uri: resource.uri ?? resource.name },
    })
    return typeof answer?.data?.text === 'string' ? answer.data.text : ''
  }

  watch(thread, () => {
    servers.value = []
    prompts.value = []
    loaded.value = false
    void refresh()
  }, { immediate: true })
  const stopEvents = useServiceEventStream().onEvent('mcp:status', () => void refresh())
  onScopeDispose(stopEvents)

  return { servers, prompts, inUse, loaded, refresh, loadPrompts, toggle, promptText, resources, resourceText }
}
