// Which tabs the workspace strip shows for a project, and which one opens when a tab is closed.

import type { WorkspaceTab } from './workspace-storage'
import { settingsTabKey, workspacePaths, workspacePlaces, type WorkspacePlaceEntry } from './workspace-paths'

const itemPrefixes = ['thread:', 'note:', 'step:', 'review:', 'kind:']
const listedViewKeys = new Set(['kinds', settingsTabKey, 'work'])

export interface PinnedTab {
  place: WorkspacePlaceEntry
  path: string
  active: boolean
}

function pathOnly(address: string): string {
  return address.split(/[?#]/, 1)[0]!
}

/** A pinned place: active when the current view is one it covers; it links to where the user last was inside it. */
export function pinnedTabs(projectId: string, tabs: readonly WorkspaceTab[], currentKey: string | null): PinnedTab[] {
  return workspacePlaces.map((place) => {
    const path = workspacePaths.placePath(projectId, place.key)
    const last = tabs.find(tab => tab.key === place.viewKeys[0])?.path
    const lastPath = last ? pathOnly(last) : ''
    const under = !!last && (lastPath === path || lastPath.startsWith(`${path}/`))
    return { place, path: under ? last! : path, active: currentKey !== null && place.viewKeys.includes(currentKey) }
  })
}

/** The open tabs that no pinned tab covers, shown when current or of a kind the strip lists. */
export function visibleOpenTabs(tabs: readonly WorkspaceTab[], currentKey: string | null): WorkspaceTab[] {
  const covered = new Set(workspacePlaces.flatMap(place => place.viewKeys))
  return tabs.filter(tab => !covered.has(tab.key)
    && (tab.key === currentKey || listedViewKeys.has(tab.key) || itemPrefixes.some(prefix => tab.key.startsWith(prefix))))
}

/**
 * Where to go after closing the current tab: the visible tab before it, else the first pinned
 * place, else the project's dashboard.
 */
export function pathAfterClosing(projectId: string, visible: readonly WorkspaceTab[], closedKey: string, pinned: readonly PinnedTab[]): string {
  const index = visible.findIndex(tab => tab.key === closedKey)
  const previous = index > 0 ? visible[index - 1] : undefined
  if (previous) return previous.path
  return pinned[0]?.path ?? `/projects/${encodeURIComponent(projectId)}/dashboard`
}
