import { workspacePaths } from '../workspace-paths'
import type { LinkType, Note, Translate, TypedLink } from './types'

// Typed links between notes and planning records.

export const linkTypes: LinkType[] = ['mentions', 'supports', 'contradicts', 'refines', 'supersedes', 'part_of']

const labelKeys: Record<string, { out: string, in: string }> = {
  mentions: { out: 'mentions', in: 'mentionedIn' },
  supports: { out: 'supports', in: 'supports' },
  contradicts: { out: 'contradicts', in: 'contradicts' },
  refines: { out: 'refines', in: 'refinedBy' },
  supersedes: { out: 'replaces', in: 'replacedBy' },
  part_of: { out: 'partOf', in: 'hasPart' },
}

export function linkLabel(link: Pick<TypedLink, 'linkType' | 'direction'>, t: Translate): string {
  const keys = labelKeys[link.linkType]
  return keys ? t(`notes.links.${keys[link.direction]}`) : link.linkType
}

export function linkTypeLabel(type: LinkType, t: Translate): string {
  return t(`notes.links.${labelKeys[type]!.out}`)
}

export function linkTargetPath(projectId: string, link: Pick<TypedLink, 'other'>): string | null {
  const { type, id } = link.other
  if (type === 'note') return workspacePaths.notePath(projectId, id)
  if (type === 'task') return workspacePaths.stepPath(projectId, id)
  if (type === 'insight') return workspacePaths.placePath(projectId, 'ideas')
  if (type === 'specification') return `${workspacePaths.placePath(projectId, 'plan')}?target=${encodeURIComponent(id)}`
  if (type === 'milestone') return `${workspacePaths.placePath(projectId, 'plan')}?item=milestone:${encodeURIComponent(id)}`
  return null
}

/** The theme links of a note: `part_of`, outward, to a note of kind theme. */
export function noteThemes(links: TypedLink[]): TypedLink[] {
  return links.filter(link => link.linkType === 'part_of' && link.direction === 'out' && link.other.type === 'note' && link.other.kind === 'theme')
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })

export function groupLinksByLabel(links: TypedLink[], t: Translate): Array<{ label: string, links: TypedLink[] }> {
  const groups = new Map<string, TypedLink[]>()
  for (const link of links) {
    const label = linkLabel(link, t)
    groups.set(label, [...(groups.get(label) ?? []), link])
  }
  return [...groups.entries()]
    .sort(([a], [b]) => collator.compare(a, b))
    .map(([label, list]) => ({ label, links: list.slice().sort((a, b) => collator.compare(a.other.title ?? '', b.other.title ?? '')) }))
}

/** Note id to title. */
export function noteTitles(notes: Pick<Note, 'id' | 'title'>[]): Record<string, string> {
  return Object.fromEntries(notes.map(note => [note.id, note.title]))
}
