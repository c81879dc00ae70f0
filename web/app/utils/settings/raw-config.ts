import type { ConfigEntry } from '../model-catalog'
import { isProtectedKey, rawTextOf } from './config-keys'

/** A key as the raw table shows it: "_" as spaces, upper-cased. */
export function shownKey(key: string): string {
  return key.replace(/_/g, ' ').toUpperCase()
}

export const maskedValue = '••••••••'

/** The value's text in the table: the signing secret masked, objects as indented JSON. */
export function shownValue(entry: ConfigEntry): string {
  return isProtectedKey(entry.key) ? maskedValue : rawTextOf(entry.value)
}

/** The entries whose key, or JSON value text (never the signing secret's), holds the query. */
export function matchingEntries(entries: readonly ConfigEntry[], query: string): ConfigEntry[] {
  const wanted = query.trim().toLowerCase()
  if (!wanted) return [...entries]
  return entries.filter(entry => entry.key.toLowerCase().includes(wanted)
    || (!isProtectedKey(entry.key) && JSON.stringify(entry.value ?? null).toLowerCase().includes(wanted)))
}
