import type { AgentProvider } from '../model-catalog'
import type { ProviderFields } from '../../stores/providers'

export const providerTypes = ['local', 'openai', 'openrouter'] as const
export const localServices = ['custom', 'lms', 'omlx'] as const
export const maxProviderNameLength = 200

export interface ProviderForm {
  name: string
  type: string
  service: string
  apiKey: string
  url: string
}

export function newProviderForm(): ProviderForm {
  return { name: '', type: 'local', service: 'custom', apiKey: '', url: '' }
}

/** The form for editing a provider: its fields, and always an empty key field. */
export function providerFormOf(provider: AgentProvider): ProviderForm {
  const config = (provider.config ?? {}) as Record<string, unknown>
  return {
    name: provider.name,
    type: provider.type || 'local',
    service: typeof config.service === 'string' ? config.service : 'custom',
    apiKey: '',
    url: typeof config.url === 'string' ? config.url : '',
  }
}

/** The catalogue key of the name's error, or an empty text. */
export function providerNameRefusal(name: string): string {
  const trimmed = name.trim()
  if (!trimmed) return 'settingsPages.providers.nameRequired'
  if (trimmed.length > maxProviderNameLength) return 'settingsPages.providers.nameTooLong'
  return ''
}

/** A key field that is empty or only asterisks keeps the stored key, so it is left out. */
export function keepsStoredKey(apiKey: string): boolean {
  return /^\**$/.test(apiKey.trim())
}

/** What is sent for the form: other config fields of an edited provider pass through unchanged. */
export function providerFieldsOf(form: ProviderForm, existing?: AgentProvider): ProviderFields {
  const { apiKey: _stored, ...kept } = ((existing?.config ?? {}) as Record<string, unknown>)
  const config: Record<string, unknown> = { ...kept, url: form.url.trim() || undefined }
  if (form.type === 'local') config.service = form.service
  else delete config.service
  if (!keepsStoredKey(form.apiKey)) config.apiKey = form.apiKey.trim()
  if (config.url === undefined) delete config.url
  return { name: form.name.trim(), type: form.type.trim() || 'local', config }
}
