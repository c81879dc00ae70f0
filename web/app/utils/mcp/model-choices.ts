import type { McpModelKind } from './server-types'

export interface ListedModel { id: string, name?: string, description?: string }

/** The choices of a model kind: each listed model, then the chosen ids the listing lacks, once each. */
export function modelChoiceItems(listed: ListedModel[], kind: Pick<McpModelKind, 'default' | 'usual'>): Array<{ label: string, value: string, description?: string }> {
  const items = listed.map(model => ({ label: model.name ? `${model.name} · ${model.id}` : model.id, value: model.id, ...(model.description ? { description: model.description } : {}) }))
  const known = new Set(items.map(item => item.value))
  for (const id of [kind.default, ...kind.usual]) {
    if (!id || known.has(id)) continue
    known.add(id)
    items.push({ label: id, value: id })
  }
  return items
}
