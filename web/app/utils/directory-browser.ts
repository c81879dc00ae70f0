import { serviceApi } from './service-api'

// Browsing the folders of the service's computer: one folder with its parent and subfolders.

export interface DirectoryEntry { name: string, path: string }
export interface DirectoryListing { path: string, parentPath: string, directories: DirectoryEntry[] }

const text = (value: unknown) => (typeof value === 'string' ? value : '')

export function directoryListingOf(answer: unknown): DirectoryListing {
  const record = (answer ?? {}) as Record<string, unknown>
  const directories = Array.isArray(record.directories) ? record.directories : []
  return {
    path: text(record.path),
    parentPath: text(record.parentPath),
    directories: directories
      .filter((entry): entry is DirectoryEntry => typeof entry?.name === 'string' && typeof entry?.path === 'string')
      .map(entry => ({ name: entry.name, path: entry.path })),
  }
}

/** The query of a read: the path when one is given, and the workspace flag when asked for. */
export function directoryQuery(path: string, relativeToWorkspace: boolean): Record<string, string> {
  const query: Record<string, string> = {}
  if (path.trim()) query.path = path.trim()
  if (relativeToWorkspace) query.relativeToWorkspace = 'true'
  return query
}

/** ".." is offered while the folder has a parent other than itself. */
export const hasParent = (listing: DirectoryListing) => listing.parentPath !== listing.path

/** The service's `error`, else the failure's message, else `fallback`. */
export function browseFailureText(failure: unknown, fallback: string): string {
  const error = failure as { data?: { error?: unknown }, message?: unknown } | null
  if (typeof error?.data?.error === 'string' && error.data.error) return error.data.error
  return typeof error?.message === 'string' && error.message ? error.message : fallback
}

export async function readDirectory(path: string, relativeToWorkspace: boolean): Promise<DirectoryListing> {
  return directoryListingOf(await serviceApi().api('/config/directories', { query: directoryQuery(path, relativeToWorkspace) }))
}
