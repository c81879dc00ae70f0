import type { ModelPricing, ProviderModel } from './model-catalog'

// The entries of the model picker: labels, context and price texts, and the filter over them.

export type Translate = (key: string, parameters?: Record<string, unknown>) => string

export interface ModelOption {
  value: string
  label: string
  model: ProviderModel | null
  /** In the provider's list (false for suggestions and for a chosen model the list lacks). */
  listed: boolean
  context: string | null
  prices: string | null
  readsImages: boolean
}

/** Providers whose lists come with prices and can be refreshed from the provider. */
export const pricedProviderTypes: ReadonlySet<string> = new Set(['openai', 'openrouter'])

const grouped = new Intl.NumberFormat('en-US')
const upToTwoDecimals = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2, useGrouping: false })

/** The model's name (else its id); "vendor/model" reads as "model [vendor]". */
export function modelDisplayName(model: Pick<ProviderModel, 'id' | 'name'>): string {
  const name = model.name || model.id
  const vendored = /^([^/\s]+)\/(.+)$/.exec(name)
  return vendored ? `${vendored[2]} [${vendored[1]}]` : name
}

export function formatContextLength(tokens: number): string {
  if (tokens >= 1_000_000 && tokens % 1000 === 0) return `${upToTwoDecimals.format(tokens / 1_000_000)}M`
  if (tokens >= 10_000) return `${Math.round(tokens / 1000)}K`
  return grouped.format(tokens)
}

export function formatPerMillion(price: number): string {
  return `$${price.toFixed(2)}`
}

const isPrice = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

function optionPrices(pricing: ModelPricing | null | undefined): string | null {
  if (!pricing || !isPrice(pricing.input) || !isPrice(pricing.output)) return null
  return `${formatPerMillion(pricing.input)}/${formatPerMillion(pricing.output)}`
}

function listedOption(model: ProviderModel, t: Translate): ModelOption {
  const label = modelDisplayName(model)
  return {
    value: model.id,
    label: model.missing ? t('modelPicker.options.unavailable', { label }) : label,
    model,
    listed: true,
    context: typeof model.contextLength === 'number' && model.contextLength > 0 ? formatContextLength(model.contextLength) : null,
    prices: optionPrices(model.pricing),
    readsImages: model.supportsImages === true,
  }
}

function unlistedOption(id: string, label: string): ModelOption {
  return { value: id, label, model: null, listed: false, context: null, prices: null, readsImages: false }
}

/** The provider's models, then suggestions it does not list; a chosen model it lacks comes first. */
export function modelOptions(models: readonly ProviderModel[], suggested: readonly string[], chosen: string | null, t: Translate): ModelOption[] {
  const listedIds = new Set(models.map(model => model.id))
  const options = models.map(model => listedOption(model, t))
  for (const id of new Set(suggested)) {
    if (!listedIds.has(id) && id !== chosen) options.push(unlistedOption(id, modelDisplayName({ id })))
  }
  if (chosen && !listedIds.has(chosen)) {
    options.unshift(unlistedOption(chosen, t('modelPicker.options.notListed', { label: modelDisplayName({ id: chosen }) })))
  }
  return options
}

export function filterModelOptions(options: readonly ModelOption[], text: string): ModelOption[] {
  const needle = text.trim().toLowerCase()
  if (!needle) return [...options]
  return options.filter(option => option.value.toLowerCase().includes(needle)
    || (option.model?.name ?? '').toLowerCase().includes(needle)
    || option.label.toLowerCase().includes(needle))
}

/** "in $3.00 · out $15.00 … per 1M tokens", or null when the model has no prices. */
export function modelPriceLine(pricing: ModelPricing | null | undefined, t: Translate): string | null {
  if (!pricing) return null
  const parts = ([['input', 'priceIn'], ['output', 'priceOut'], ['cacheRead', 'cacheRead'], ['cacheWrite', 'cacheWrite']] as const)
    .filter(([field]) => isPrice(pricing[field]))
    .map(([field, key]) => t(`modelPicker.details.${key}`, { value: formatPerMillion(pricing[field]!) }))
  return parts.length ? t('modelPicker.details.prices', { parts: parts.join(' · ') }) : null
}
