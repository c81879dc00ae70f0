import type { AgentProvider, ConfigEntry, ModelRegistry, ModelRegistryRole } from '../model-catalog'

// The model choices of the models and knowledge base pages: the default model stored under
// `FALLBACK`, the named role-to-model registries, and the rules each must pass before saving.

export const registryRoles = ['fast', 'simple', 'medium', 'complex'] as const
export type RegistryRole = typeof registryRoles[number]

export const promptCacheStrategies = ['', 'openrouter_explicit', 'qwen_explicit'] as const

export interface ModelChoice { provider: string, model: string }
export interface FallbackChoice extends ModelChoice { promptCache: string }

export const emptyChoice = (): ModelChoice => ({ provider: '', model: '' })

/** The choice after the user picks another provider: a model of the provider chosen before goes. */
export function withProvider<T extends ModelChoice>(choice: T, provider: string): T {
  const keepsModel = !choice.provider || choice.provider === provider
  return { ...choice, provider, model: keepsModel ? choice.model : '' }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

function storedRecord(entries: readonly ConfigEntry[], key: string): Record<string, unknown> {
  const value = entries.find(entry => entry.key.trim().toUpperCase() === key)?.value
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value as Record<string, unknown> : {}
}

export function readFallback(entries: readonly ConfigEntry[]): FallbackChoice {
  const stored = storedRecord(entries, 'FALLBACK')
  return { provider: text(stored.provider), model: text(stored.model), promptCache: text(stored.prompt_cache) }
}

/** A provider without a model is refused; an empty choice is allowed (it clears the default). */
export function modelChoiceRefusal(choice: ModelChoice): string {
  return choice.provider && !choice.model ? 'modelSettings.rules.modelNotSet' : ''
}

export function providerTypeOf(providers: readonly AgentProvider[], id: string): string {
  return providers.find(provider => provider.id === id)?.type ?? ''
}

/** The prompt cache strategy goes with the choice only for an OpenRouter provider with one chosen. */
export function fallbackPayload(choice: FallbackChoice, providerType: string): ConfigEntry[] {
  const value: Record<string, string> = { provider: choice.provider, model: choice.model }
  if (providerType === 'openrouter' && choice.promptCache) value.prompt_cache = choice.promptCache
  return [{ key: 'FALLBACK', value }]
}

export type RegistryRoles = Record<RegistryRole, ModelChoice>

export function emptyRegistryRoles(): RegistryRoles {
  return { fast: emptyChoice(), simple: emptyChoice(), medium: emptyChoice(), complex: emptyChoice() }
}

export function registryRolesOf(registry: ModelRegistry | null | undefined): RegistryRoles {
  const roles = emptyRegistryRoles()
  for (const role of registryRoles) {
    const stored = registry?.roles?.[role]
    if (stored) roles[role] = { provider: text(stored.provider), model: text(stored.model) }
  }
  return roles
}

export interface RegistryRefusal { key: 'noModel' | 'noProvider', role: RegistryRole }

/** The first role, in the order of the roles, that holds half a choice. */
export function registryRefusal(roles: RegistryRoles): RegistryRefusal | null {
  for (const role of registryRoles) {
    const { provider, model } = roles[role]
    if (provider && !model) return { key: 'noModel', role }
    if (model && !provider) return { key: 'noProvider', role }
  }
  return null
}

/** The roles to store: those with both a provider and a model; empty roles are left out. */
export function registryRolesPayload(roles: RegistryRoles): Partial<Record<RegistryRole, ModelRegistryRole>> {
  const payload: Partial<Record<RegistryRole, ModelRegistryRole>> = {}
  for (const role of registryRoles) {
    const { provider, model } = roles[role]
    if (provider && model) payload[role] = { provider, model }
  }
  return payload
}

// A connection test: a toast while it runs, replaced a moment after the answer by its outcome.

export const testOutcomeDelayMs = 1500

export interface TestToast {
  add: (toast: { id: string, title: string, description?: string, color?: 'success' | 'error' | 'neutral' }) => unknown
  update: (id: string, toast: { title: string, description?: string, color?: 'success' | 'error' | 'neutral' }) => unknown
}

export interface ModelTestTexts {
  testing: string
  attempting: string
  succeeded: string
  connected: string
}

let testCount = 0

export async function runModelTest(
  test: () => Promise<boolean>, failureText: () => string, toast: TestToast, texts: ModelTestTexts,
  wait: (ms: number) => Promise<void> = ms => new Promise(resolve => setTimeout(resolve, ms)),
): Promise<boolean> {
  testCount += 1
  const id = `model-test-${testCount}`
  toast.add({ id, title: texts.testing, description: texts.attempting, color: 'neutral' })
  let passed = false
  try {
    passed = await test()
  } catch {
    passed = false
  }
  const failure = passed ? '' : failureText()
  await wait(testOutcomeDelayMs)
  if (passed) toast.update(id, { title: texts.succeeded, description: texts.connected, color: 'success' })
  else toast.update(id, { title: failure, color: 'error' })
  return passed
}
