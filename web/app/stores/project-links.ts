import { defineStore } from 'pinia'
import { ref } from 'vue'
import { useServiceEventStream } from '../composables/useServiceEventStream'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import type { LinkType, TypedLink } from '../utils/notes/types'

// Typed links between notes and planning records. `changes` counts, per project, how often its
// links changed: pages watch it to read their links again.

export interface LinkEnd {
  type: string
  id: string
}

export const useProjectLinksStore = defineStore('project-links', () => {
  const changes = ref<Record<string, number>>({})
  let listening = false

  function raise(projectId: string): void {
    changes.value = { ...changes.value, [projectId]: (changes.value[projectId] ?? 0) + 1 }
  }

  function listen(): void {
    if (listening) return
    listening = true
    const channel = useServiceEventStream()
    if (!channel.isConnected.value) void channel.connect()
    channel.onEvent<{ projectId?: unknown }>('knowledge:links-changed', (event) => {
      const projectId = event.data?.projectId
      if (typeof projectId === 'string') raise(projectId)
    })
  }

  async function linksOf(projectId: string, type: string, id: string): Promise<TypedLink[]> {
    const answer = await serviceApi().api<{ links?: TypedLink[] }>('/knowledge/links', { query: { projectId, type, id } })
    return Array.isArray(answer?.links) ? answer.links : []
  }

  async function themeMembers(projectId: string, themeIds: string[]): Promise<Record<string, string[]>> {
    if (themeIds.length === 0) return {}
    const answer = await serviceApi().api<{ members?: Record<string, string[]> }>('/knowledge/links/themes', {
      query: { projectId, themeIds: themeIds.join(',') },
    })
    return answer?.members ?? {}
  }

  async function link(projectId: string, source: LinkEnd, target: LinkEnd, linkType: LinkType): Promise<unknown> {
    const answer = await serviceApi().api('/knowledge/links', { method: 'POST', body: { projectId, source, target, linkType } })
    raise(projectId)
    return answer
  }

  async function unlink(projectId: string, linkId: string): Promise<void> {
    await serviceApi().api(servicePath`/knowledge/links/${linkId}`, { method: 'DELETE', query: { projectId } })
    raise(projectId)
  }

  return { changes, listen, linksOf, themeMembers, link, unlink }
})
