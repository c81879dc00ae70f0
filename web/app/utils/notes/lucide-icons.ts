import { addCollection, iconLoaded } from '@iconify/vue'

// Every Lucide icon, read from the bundled icon package the first time a kind needs one that the
// interface's own bundle lacks. Nothing is fetched from the network.

interface IconSet {
  prefix: string
  icons: Record<string, unknown>
  aliases?: Record<string, unknown>
}

let loading: Promise<IconSet> | undefined

function iconSet(): Promise<IconSet> {
  loading ??= import('@iconify-json/lucide/icons.json').then((module) => {
    const set = ((module as { default?: IconSet }).default ?? module) as IconSet
    addCollection(set as Parameters<typeof addCollection>[0])
    return set
  })
  return loading
}

/** Makes a Lucide icon drawable; answers whether the set has it. */
export async function ensureLucideIcon(name: string): Promise<boolean> {
  if (iconLoaded(`lucide:${name}`)) return true
  const set = await iconSet()
  return name in set.icons || name in (set.aliases ?? {})
}

/** The names and aliases of every Lucide icon, sorted. */
export async function lucideIconNames(): Promise<string[]> {
  const set = await iconSet()
  return [...Object.keys(set.icons), ...Object.keys(set.aliases ?? {})].sort()
}

/** Names holding every term of the search (split at spaces and hyphens), best first, at most 40. */
export function searchIconNames(names: string[], search: string, limit = 40): string[] {
  const terms = search.toLowerCase().split(/[\s-]+/).filter(Boolean)
  if (terms.length === 0) return []
  const first = terms[0]!
  return names
    .filter(name => terms.every(term => name.includes(term)))
    .sort((a, b) => Number(b.startsWith(first)) - Number(a.startsWith(first)) || a.length - b.length || a.localeCompare(b))
    .slice(0, limit)
}
