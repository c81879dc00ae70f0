import { defineStore } from 'pinia'
import type { AgentProvider } from '../utils/model-catalog'
import { profileScopedState } from '../utils/profile-scoped-state'
import { servicePath } from '../utils/service-address'
import { serviceApi } from '../utils/service-api'
import type { ServiceRequestOptions } from '../utils/service-request'

export interface ProviderFields {
  name: string
  type: string
  config: Record<string, unknown>
}

const storeId = 'providers'
const nowText = () => new Date().toISOString()

// The model providers of the active service, changed optimistically: the list shows a change at
// once and goes back to what it was when the service refuses it.
export const useProvidersStore = defineStore(storeId, () => {
  const providers = profileScopedState<AgentProvider[]>(storeId, 'list', () => [])
  const selectedProvider = profileScopedState<AgentProvider | null>(storeId, 'selected', () => null)
  const loading = profileScopedState(storeId, 'loading', () => false)
  const error = profileScopedState<string | null>(storeId, 'error', () => null)

  const api = <T>(path: string, options?: ServiceRequestOptions) => serviceApi().api<T>(path, options)

  async function fetchProviders(): Promise<void> {
    loading.value = true
    error.value = null
    try {
      const answer = await api<unknown>('/agent-providers')
      providers.value = Array.isArray(answer) ? answer.filter((p): p is AgentProvider => typeof p?.id === 'string') : []
    } catch {
      error.value = 'Failed to fetch agent-providers'
    } finally {
      loading.value = false
    }
  }

  async function createProvider(fields: ProviderFields): Promise<AgentProvider> {
    const now = nowText()
    const placeholder: AgentProvider = { id: `temp-${Date.now()}`, ...fields, status: 'active', createdAt: now, updatedAt: now }
    providers.value = [...providers.value, placeholder]
    error.value = null
    try {
      const created = await api<AgentProvider>('/agent-providers', { method: 'POST', body: { ...fields, status: 'active' } })
      providers.value = providers.value.map(p => (p.id === placeholder.id ? created : p))
      return created
    } catch (failure) {
      providers.value = providers.value.filter(p => p.id !== placeholder.id)
      error.value = 'Failed to create provider'
      throw failure
    }
  }

  async function updateProvider(id: string, fields: ProviderFields): Promise<AgentProvider | undefined> {
    const old = providers.value.find(p => p.id === id)
    if (!old) return undefined
    const replace = (next: AgentProvider) => { providers.value = providers.value.map(p => (p.id === id ? next : p)) }
    replace({ ...old, ...fields, updatedAt: nowText() })
    error.value = null
    try {
      const updated = await api<AgentProvider>(servicePath`/agent-providers/${id}`, { method: 'PATCH', body: { ...fields } })
      replace(updated)
      return updated
    } catch (failure) {
      replace(old)
      error.value = 'Failed to update provider'
      throw failure
    }
  }

  async function deleteProvider(id: string): Promise<void> {
    const old = providers.value.find(p => p.id === id)
    if (!old) return
    providers.value = providers.value.filter(p => p.id !== id)
    error.value = null
    try {
      await api(servicePath`/agent-providers/${id}`, { method: 'DELETE' })
    } catch (failure) {
      providers.value = [...providers.value, old]
      error.value = 'Failed to delete provider'
      throw failure
    }
  }

  return { providers, selectedProvider, loading, error, fetchProviders, createProvider, updateProvider, deleteProvider }
})
