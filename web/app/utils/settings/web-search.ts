// The web search form: what is sent for it and the rule it must pass.

export const webSearchBackends = ['off', 'api', 'provider'] as const
export const searchApis = ['jina', 'brave', 'tavily'] as const

export interface WebSearchForm {
  backend: string
  api: string
  apiKey: string
  providerId: string
  model: string
}

export interface WebSearchAnswer { backend?: unknown, api?: unknown, apiKeySet?: unknown, providerId?: unknown, model?: unknown }

const text = (value: unknown, fallback = '') => (typeof value === 'string' ? value : fallback)

/** The form for an answer: the key field always empty, with whether a key is stored. */
export function webSearchFormOf(answer: WebSearchAnswer): { form: WebSearchForm, apiKeySet: boolean } {
  return {
    form: { backend: text(answer.backend, 'off'), api: text(answer.api, 'brave'), apiKey: '', providerId: text(answer.providerId), model: text(answer.model) },
    apiKeySet: answer.apiKeySet === true,
  }
}

export function webSearchRefusal(form: WebSearchForm, apiKeySet: boolean): string {
  return form.backend === 'api' && !form.apiKey.trim() && !apiKeySet ? 'settingsPages.webSearch.keyNeeded' : ''
}

export function webSearchPayload(form: WebSearchForm): Record<string, unknown> {
  if (form.backend === 'api') return { backend: 'api', api: form.api, ...(form.apiKey.trim() ? { apiKey: form.apiKey.trim() } : {}) }
  if (form.backend === 'provider' && form.providerId) {
    return { backend: 'provider', providerId: form.providerId, ...(form.model.trim() ? { model: form.model.trim() } : {}) }
  }
  return { backend: form.backend }
}
