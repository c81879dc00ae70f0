import type { ConfigEntry } from './model-catalog'
import { servicePath } from './service-address'
import { serviceApi } from './service-api'

// The project configuration entries that hold a project's model choice, read and written with the
// project configuration requests of the service.

export async function readProjectConfig(projectId: string): Promise<ConfigEntry[]> {
  const answer = await serviceApi().api<unknown>(servicePath`/projects/${projectId}/config`)
  return Array.isArray(answer) ? answer.filter((entry): entry is ConfigEntry => typeof entry?.key === 'string') : []
}

export async function writeProjectConfig(projectId: string, entries: ConfigEntry[]): Promise<void> {
  await serviceApi().api(servicePath`/projects/${projectId}/config`, { method: 'POST', body: entries })
}
