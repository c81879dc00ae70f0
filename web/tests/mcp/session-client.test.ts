import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { getActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createApp, ref } from 'vue'
import { useMcpServersClient } from '../../app/composables/mcp/useMcpServersClient'
import { useSessionMcpClient } from '../../app/composables/mcp/useSessionMcpClient'
import { serviceApi } from '../../app/utils/service-api'
import { useReferenceService } from '../support/devservice'
import { closeWindow, eventually, localProfile, openWindow, signInActive } from '../realtime/harness'

const service = useReferenceService()
const fakeServer = resolve(dirname(fileURLToPath(import.meta.url)), '../../../devservice/fake-mcp/server.js')
const unmounts: Array<() => void> = []

function mounted<T>(make: () => T): T {
  let made!: T
  const app = createApp({ setup() { made = make(); return () => null } })
  app.use(getActivePinia()!)
  app.mount(document.createElement('div'))
  unmounts.push(() => app.unmount())
  return made
}

beforeEach(async () => {
  openWindow([localProfile(service)])
  await signInActive(service)
})
afterEach(() => {
  unmounts.splice(0).forEach(unmount => unmount())
  closeWindow()
})

async function threadWithFakeServer(args: string[] = []) {
  const servers = mounted(() => useMcpServersClient(ref('')))
  await eventually(() => !servers.loading.value, 'the settings read')
  await servers.save('app', { id: 'fake', name: 'Fake', transport: 'stdio', command: process.execPath, args: [fakeServer, '--tools', '7', ...args], enabled: true })
  const thread = await serviceApi().api<{ id: string }>('/chat/sessions', { method: 'POST', body: { projectId: 'project-demo-personal' } })
  return { servers, threadId: thread.id }
}

describe('the MCP client of a thread', () => {
  it('switches a server off for the thread, which takes its prompts and resources away', async () => {
    const { threadId } = await threadWithFakeServer()
    const client = mounted(() => useSessionMcpClient(ref(threadId)))
    await eventually(() => client.servers.value.find(server => server.status === 'connected'), 'the connected server')
    await client.loadPrompts()
    expect(client.prompts.value.map(prompt => prompt.command)).toEqual(['summarize'])
    expect(await client.promptText(client.prompts.value[0]!, { topic: 'the plan' })).toBe('Sum up the plan in three lines.')
    const [found] = await client.resources('readme')
    expect(found).toMatchObject({ name: 'readme.md', server: 'Fake', serverKey: 'app:fake' })
    expect(await client.resourceText(found!)).toContain('The readme of the fake server.')

    expect(await client.toggle({ server: 'app:fake', on: false })).toBeUndefined()
    expect(client.inUse.value).toEqual([])
    await client.loadPrompts()
    expect(client.prompts.value).toEqual([])
    expect(await client.resources('readme')).toEqual([])
  })

  it('answers a refused switch with the service\'s sentence and keeps the list', async () => {
    const { servers, threadId } = await threadWithFakeServer()
    const client = mounted(() => useSessionMcpClient(ref(threadId)))
    await eventually(() => client.servers.value.find(server => server.status === 'connected'), 'the connected server')
    await servers.act({ scope: 'app', id: 'fake' }, { type: 'enable', enabled: false })
    const locked = await eventually(() => client.servers.value.find(server => server.locked), 'the server locked by the settings, through mcp:status')
    expect(locked.on).toBe(false)
    expect(await client.toggle({ server: 'app:fake', on: true })).toBe('This server is off in the settings')
    expect(client.servers.value).toHaveLength(1)
  })

  it('has empty lists without a thread, and reads the new thread when the id changes', async () => {
    const { threadId } = await threadWithFakeServer()
    const id = ref<string | null>(null)
    const client = mounted(() => useSessionMcpClient(id))
    await client.refresh()
    expect([client.servers.value, client.loaded.value, await client.resources('a')]).toEqual([[], false, []])
    id.value = threadId
    await eventually(() => client.loaded.value && client.servers.value.length === 1, 'the thread\'s servers')
    const asked = (await service.requests()).filter(request => request.path.endsWith('/mcp')).map(request => request.path)
    expect(asked).toContain(`/api/v1/chat/sessions/${threadId}/mcp`)
  })
})
