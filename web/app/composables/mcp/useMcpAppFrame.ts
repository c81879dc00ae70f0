import { computed, onActivated, onBeforeUnmount, onDeactivated, onMounted, reactive, ref, shallowRef, watch, type Ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { isDesktopShell } from '../../../shell/bridge'
import { acceptedMessage, createAppHost, initialHostState, type AppHost, type RpcReply, type ViewArtifact } from '~/utils/mcp/app-host'
import { serviceApi, serviceApiBase } from '~/utils/service-api'
import { servicePath } from '~/utils/service-address'
import { openInBrowser } from '~/utils/open-in-browser'
import { mcpViewKept, mergedArtifacts } from './mcpLive'
import { useThreadArtifactHooks } from './threadHooks'

// Loads a tool call's app view and hosts it: the frame's address (with its one-time ticket, never
// logged), the messages with the frame, display modes and the artifacts kept from the view.

export interface McpView {
  serverName: string
  tool: string
  ticket: string
  arguments?: unknown
  result?: unknown
  prefersBorder?: boolean
}

interface ViewAnswer {
  view?: McpView | null
  kept?: ViewArtifact[]
}

/** The service's own sentence of a failed request, when it gave one. */
function serviceSentence(error: unknown): string {
  const data = (error as { data?: unknown } | null)?.data
  if (typeof data !== 'object' || data === null) return ''
  const { error: short, details } = data as Record<string, unknown>
  if (typeof short !== 'string' || !short.trim()) return ''
  return typeof details === 'string' && details.trim() ? `${short}: ${details}` : short
}

export function frameAddress(endpoint: string, ticket: string): string {
  return `${endpoint.replace(/\/+$/, '')}/mcp-views/${encodeURIComponent(ticket)}`
}

export function useMcpAppFrame(options: {
  sessionId: () => string
  toolCallId: () => string
  artifacts: () => ViewArtifact[] | undefined
  frame: Ref<HTMLIFrameElement | null>
  endpoint: () => string | undefined
}) {
  const { t } = useI18n()
  const toast = useToast()
  const colorMode = useColorMode()
  const hooks = useThreadArtifactHooks()

  const view = shallowRef<McpView | null>(null)
  const address = ref('')
  const error = ref('')
  const loading = ref(false)
  const keptHere = ref<ViewArtifact[]>([])
  const state = reactive(initialHostState())

  const viewPath = () => servicePath`/chat/sessions/${options.sessionId()}/views/${options.toolCallId()}`

  const host: AppHost = createAppHost({
    state,
    view: () => ({ tool: view.value?.tool ?? '', arguments: view.value?.arguments ?? {}, result: view.value?.result }),
    environment: {
      theme: () => (colorMode.value === 'dark' ? 'dark' : 'light'),
      windowSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
      locale: () => navigator.language,
      timeZone: () => Intl.DateTimeFormat().resolvedOptions().timeZone,
      platform: () => (isDesktopShell() ? 'desktop' : 'web'),
    },
    actions: {
      callTool: async (name, args) => {
        try {
          const answer = await serviceApi().api<{ result?: unknown }>(`${viewPath()}/call`, {
            method: 'POST', body: { name, arguments: args, mode: hooks?.mode() || 'planning' },
          })
          return answer?.result ?? {}
        } catch (failure) {
          throw new Error(serviceSentence(failure))
        }
      },
      download: async (contents) => {
        try {
          const answer = await serviceApi().api<{ artifacts?: ViewArtifact[] }>(`${viewPath()}/download`, { method: 'POST', body: { contents } })
          return Array.isArray(answer?.artifacts) ? answer.artifacts : []
        } catch (failure) {
          throw new Error(serviceSentence(failure))
        }
      },
      kept: (artifacts) => {
        keptHere.value = mergedArtifacts(keptHere.value, artifacts)
        toast.add({
          title: t('mcp.kept.filesKept', { n: artifacts.length }, artifacts.length),
          description: t('mcp.kept.filesKeptHint'),
        })
      },
      putInComposer: text => hooks?.compose(text) ?? false,
      openUrl: openInBrowser,
    },
    send: message => post(message),
  })

  function post(message: RpcReply): void {
    options.frame.value?.contentWindow?.postMessage(message, '*')
  }

  function onMessage(event: MessageEvent): void {
    const message = acceptedMessage(event, options.frame.value?.contentWindow)
    if (message) void host.receive(message)
  }

  async function load(): Promise<void> {
    loading.value = true
    error.value = ''
    try {
      const answer = await serviceApi().api<ViewAnswer>(viewPath())
      const shown = answer?.view
      view.value = shown ?? null
      if (!shown) return
      keptHere.value = []
      state.initialized = false
      state.pendingLink = null
      address.value = frameAddress(options.endpoint() ?? serviceApiBase(), shown.ticket)
      if (Array.isArray(answer.kept)) keptHere.value = mergedArtifacts(answer.kept)
    } catch (failure) {
      error.value = serviceSentence(failure) || t('mcp.frame.notOpened')
    } finally {
      loading.value = false
    }
  }

  function onKey(event: KeyboardEvent): void {
    if (event.key === 'Escape' && state.mode === 'fullscreen') host.setMode('inline')
  }

  let inactive = false
  onMounted(() => {
    window.addEventListener('message', onMessage)
    window.addEventListener('keydown', onKey)
    void load()
  })
  onDeactivated(() => { inactive = true })
  onActivated(() => {
    if (!inactive) return
    inactive = false
    void load()
  })
  onBeforeUnmount(() => {
    window.removeEventListener('message', onMessage)
    window.removeEventListener('keydown', onKey)
  })
  watch(() => colorMode.value, () => host.themeChanged())

  const artifacts = computed(() => mergedArtifacts(options.artifacts(), keptHere.value, mcpViewKept.get(options.toolCallId())))
  const latestKept = computed(() => artifacts.value.filter(artifact => artifact.state === 'kept').at(-1))

  function goOnWithLatest(): boolean {
    const latest = latestKept.value
    if (!latest) return false
    const text = t('mcp.kept.goOnText', {
      server: view.value?.serverName || t('mcp.kept.theService'), id: latest.id, name: latest.name ?? latest.id,
    })
    return hooks?.compose(text) ?? false
  }

  return { view, address, error, loading, state, host, artifacts, latestKept, goOnWithLatest }
}
