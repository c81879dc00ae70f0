import { createHash } from 'node:crypto'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { getActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, ref } from 'vue'
import { useMcpServersClient } from '../../app/composables/mcp/useMcpServersClient'
import { mcpFormFieldsOf, mcpFormValue } from '../../app/utils/mcp/server-form'
import { mcpServerPayload } from '../../app/utils/mcp/server-helpers'
import type { McpServerView } from '../../app/utils/mcp/server-types'
import { useReferenceService } from '../support/devservice'
import { closeWindow, eventually, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const fakeServer = resolve(dirname(fileURLToPath(import.meta.url)), '../../../devservice/fake-mcp/server.js')
const apiKey = 'client-test-key-31415926'
const digest = createHash('sha256').update(apiKey).digest('hex')
let unmount = () => {}

function mountedClient(projectId = ref('')) {
  let client!: ReturnType<typeof useMcpServersClient>
  const app = createApp({ setup() { client = useMcpServersClient(projectId); return () => null } })
  app.use(getActivePinia()!)
  app.mount(document.createElement('div'))
  unmount = () => app.unmount()
  return client
}

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => {
  unmount()
  closeWindow()
})

const fakeForm = () => mcpFormValue({
  ...mcpFormFieldsOf(null), name: 'Fake tools', command: process.execPath, args: `"${fakeServer}" --tools 4 --report-env API_KEY`, env: `API_KEY=${apiKey}`,
}, null, true)!

describe('the MCP servers client', () => {
  it('adds a command server whose key never comes back, and keeps the key through an edit of its timeout', async () => {
    const client = mountedClient()
    await eventually(() => !client.loading.value, 'the first read')
    expect(await client.save('app', fakeForm())).toBeUndefined()
    const connected = await eventually(() => client.servers.value.find(server => server.status === 'connected'), 'a connected server')
    expect(connected.env).toEqual({ API_KEY: '••••' })
    expect(connected.tools).toHaveLength(4)

    const edited = mcpFormValue({ ...mcpFormFieldsOf(mcpServerPayload(connected)), startSeconds: '20' }, mcpServerPayload(connected), true)!
    expect(edited.env).toEqual({ API_KEY: '••••' })
    expect(await client.save('app', edited, connected.id)).toBeUndefined()
    await eventually(() => client.servers.value.find(server => server.status === 'connected' && server.startTimeoutMs === 20_000), 'the restarted server')
    const lines = await eventually(async () => {
      const read = await client.log(connected)
      return read.filter(line => line === `env API_KEY sha256=${digest}`).length === 2 ? read : undefined
    }, 'both starts reporting the same key')
    expect(lines.join('\n')).not.toContain(apiKey)
    expect(JSON.stringify(await service.requests())).not.toContain(apiKey)
    // Two starts of a real server process: a loaded machine may take several seconds for them.
  }, 30_000)

  it('builds every request path from encoded ids, so an id from a repository file stays one segment', async () => {
    await service.fixture('mcp', { projectId: 'project-demo-personal', repository: [{ id: 'docs/../admin', name: 'Docs', transport: 'http', url: 'https://docs.test/mcp' }] })
    const client = mountedClient(ref('project-demo-personal'))
    const repositoryServer = await eventually(() => client.view.value?.repository[0], 'the repository server')
    expect(repositoryServer.status).toBe('waiting_for_trust')
    expect(await client.act(repositoryServer, { type: 'trust', trusted: true })).toBeUndefined()
    expect(client.view.value?.repository[0]?.status).toBe('idle')
    const trusted = (await service.requests()).find(request => request.path.endsWith('/actions'))!
    expect(trusted.path).toBe('/api/v1/mcp/servers/repository/docs%2F..%2Fadmin/actions')
    expect(trusted.query).toEqual({ projectId: 'project-demo-personal' })
  })

  it('answers the service\'s refusal as the error text and keeps the view', async () => {
    const client = mountedClient()
    await eventually(() => !client.loading.value, 'the first read')
    const failed = await client.save('app', { ...fakeForm(), transport: 'http', command: undefined, url: 'ftp://files' })
    expect(failed).toContain('url must be an http or https address with a host')
    expect(client.view.value).toEqual({ app: [], project: [], repository: [] })
    expect(client.busy.value).toBe(false)
  })

  it('follows mcp:status: a change made elsewhere shows without a reload', async () => {
    const client = mountedClient()
    await eventually(() => !client.loading.value, 'the first read')
    const other = mountedClient()
    await eventually(() => !other.loading.value, 'the second read')
    await other.save('app', { ...fakeForm(), args: [fakeServer, '--fail-start', 'no model loaded'] })
    const failed = await eventually(() => client.servers.value.find((server: McpServerView) => server.status === 'failed'), 'the failure in the first client')
    expect(failed.error).toBe('no model loaded')
  })
})
