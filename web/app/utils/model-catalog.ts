// What the service says about agent providers, their models and the local model files.

export type LocalModelKind = 'embedding' | 'systemOne'

/** One progress report of a local model download; a total is known only when it is positive. */
export interface LocalModelDownloadProgress {
  model: LocalModelKind
  status: string
  downloadedBytes: number
  totalBytes: number | null
}

export interface ConfigEntry {
  key: string
  value: unknown
  updatedAt?: string
}

export interface AgentProvider {
  id: string
  name: string
  type: string
  [field: string]: unknown
}

export interface ModelPricing {
  input?: number
  output?: number
  cacheRead?: number
  cacheWrite?: number
}

/** Where a model setting comes from: "provider" (detected), "default" or "override" (set by the user). */
export type ModelSettingSource = string

export interface ProviderModel {
  id: string
  name?: string
  contextLength?: number | null
  contextSource?: ModelSettingSource
  overrideContextLength?: number | null
  supportsImages?: boolean
  imagesSource?: ModelSettingSource
  overrideSupportsImages?: boolean | null
  pricing?: ModelPricing | null
  missing?: boolean
}

export interface ProviderModelList {
  models: ProviderModel[]
  syncedAt: string | null
  lastError: string | null
}

export interface ModelRegistryRole {
  provider: string
  model: string
}

export interface ModelRegistry {
  id: string
  name: string
  roles?: Partial<Record<'fast' | 'simple' | 'medium' | 'complex', ModelRegistryRole>>
  [field: string]: unknown
}

export interface EmbeddingModelStatus {
  model?: string
  revision?: string
  modelPath?: string
  downloaded?: boolean
  sizeBytes?: number | null
}

const modelFormat = /^(local|openai|openrouter|anthropic|google):[A-Za-z0-9/_+.-]+$/

/** Whether a text names a model as "vendor:model" with one of the known vendors. */
export function isValidModelFormat(text: string): boolean {
  return modelFormat.test(text)
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** A model list answer as the interface keeps it: models with an id, and texts or null. */
export function normalizeModelList(answer: unknown): ProviderModelList {
  const record = isRecord(answer) ? answer : {}
  const models = Array.isArray(record.models)
    ? record.models.filter((model): model is ProviderModel => isRecord(model) && typeof model.id === 'string')
    : []
  return {
    models,
    syncedAt: typeof record.syncedAt === 'string' ? record.syncedAt : null,
    lastError: typeof record.lastError === 'string' && record.lastError ? record.lastError : null,
  }
}

function byteCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0
}

/** A progress record of an event or of the progress endpoint; a total of 0 or less is unknown. */
export function normalizeDownloadProgress(kind: LocalModelKind, answer: unknown): LocalModelDownloadProgress {
  const record = isRecord(answer) ? answer : {}
  const total = byteCount(record.totalBytes)
  return {
    model: kind,
    status: typeof record.status === 'string' ? record.status : 'downloading',
    downloadedBytes: byteCount(record.downloadedBytes),
    totalBytes: total > 0 ? total : null,
  }
}
