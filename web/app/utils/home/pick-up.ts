// What the home page offers to pick up again: threads without a project and the active service's projects.

export interface PickUpEntry {
  key: string
  kind: 'thread' | 'project'
  title: string
  at: string
  to: string
}

export const pickUpFirstCount = 6

type Entry = Record<string, unknown>

const text = (value: unknown) => (typeof value === 'string' ? value : '')

export function pickUpEntries(drafts: readonly unknown[], projects: readonly unknown[], untitled: string): PickUpEntry[] {
  const entries: PickUpEntry[] = []
  for (const thread of drafts) {
    if (typeof thread !== 'object' || thread === null || !text((thread as Entry).id)) continue
    const record = thread as Entry
    entries.push({
      key: `thread:${text(record.id)}`, kind: 'thread', title: text(record.title).trim() || untitled,
      at: text(record.lastUpdated), to: `/threads/${encodeURIComponent(text(record.id))}`,
    })
  }
  for (const project of projects) {
    if (typeof project !== 'object' || project === null || !text((project as Entry).id)) continue
    const record = project as Entry
    entries.push({
      key: `project:${text(record.id)}`, kind: 'project', title: text(record.name),
      at: text(record.updatedAt) || text(record.createdAt), to: `/projects/${encodeURIComponent(text(record.id))}/dashboard`,
    })
  }
  // Times compared as text, newest first, the way the service writes them.
  return entries.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0))
}
