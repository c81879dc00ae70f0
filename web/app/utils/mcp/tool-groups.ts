import { moveItem } from './server-helpers'
import type { McpServerView, McpToolGroup } from './server-types'

type Translate = (key: string, parameters?: Record<string, unknown>) => string

export const otherGroupKey = 'other'
export const noneGroupKey = 'none'

export function groupsEditable(server: Pick<McpServerView, 'editable'>, inProject: boolean): boolean {
  return !!server.editable && !inProject
}

/** The muted line under a group's name. */
export function groupDetail(group: McpToolGroup, server: Pick<McpServerView, 'tools'>, inProject: boolean, t: Translate): string {
  const enabled = new Set((server.tools ?? []).filter(tool => tool.enabled).map(tool => tool.name))
  const on = group.tools.filter(name => enabled.has(name)).length
  const parts = [
    group.support ? t('mcp.groups.support') : '',
    group.key === noneGroupKey ? t('mcp.groups.neverGiven') : '',
    t('mcp.groups.toolsOn', { on, total: group.tools.length, count: group.tools.length }),
    group.own ? t('mcp.groups.yours') : '',
    inProject && group.appOn === false ? t('mcp.groups.offInApp') : '',
  ]
  return parts.filter(Boolean).join(' · ')
}

export function groupDeletable(group: McpToolGroup): boolean {
  return !!group.own || (!group.support && group.key !== otherGroupKey && group.key !== noneGroupKey)
}

export function groupSwitchDisabled(group: McpToolGroup, server: Pick<McpServerView, 'editable'>, inProject: boolean, busy: boolean): boolean {
  if (busy || group.support || group.key === noneGroupKey) return true
  return inProject ? group.appOn === false : !server.editable
}

/** The new order after a drop at an index, or nothing when the group would stay where it is. */
export function orderAfterDrop(keys: string[], key: string, index: number): string[] | null {
  const from = keys.indexOf(key)
  if (from < 0 || index === from || index === from + 1) return null
  return moveItem(keys, key, index)
}

/** The order after Alt+Up (-1) or Alt+Down (+1), or nothing at the list's ends. */
export function orderAfterStep(keys: string[], key: string, step: -1 | 1): string[] | null {
  const from = keys.indexOf(key)
  const to = from + step
  if (from < 0 || to < 0 || to >= keys.length) return null
  return moveItem(keys, key, step > 0 ? to + 1 : to)
}

/** The tools a group edit adds and removes. */
export function groupEditChange(group: McpToolGroup, ticked: string[]): { add: string[], remove: string[] } {
  return { add: ticked.filter(name => !group.tools.includes(name)), remove: group.tools.filter(name => !ticked.includes(name)) }
}

/** The first group other than the edited one and the user's own that lists a tool. */
export function otherGroupOf(groups: McpToolGroup[], tool: string, edited: string | null): McpToolGroup | undefined {
  return groups.find(group => group.key !== edited && !group.own && group.tools.includes(tool))
}

/** The tools a group form shows for a filter: every term in the name, title, description or other group's name. */
export function groupFormTools(server: Pick<McpServerView, 'tools' | 'groups'>, edited: string | null, query: string) {
  const terms = query.toLowerCase().split(/\s+/).filter(Boolean)
  const groups = server.groups ?? []
  return (server.tools ?? []).map(tool => ({ tool, other: otherGroupOf(groups, tool.name, edited) }))
    .filter(({ tool, other }) => {
      const text = [tool.name, tool.title ?? '', tool.description ?? '', other?.name ?? ''].join(' ').toLowerCase()
      return terms.every(term => text.includes(term))
    })
}

export function groupFormNoteKey(group: McpToolGroup | null): string {
  if (!group || group.own) return 'mcp.groupForm.noteOwn'
  if (group.key === otherGroupKey) return 'mcp.groupForm.noteOther'
  return group.key === noneGroupKey ? 'mcp.groupForm.noteNone' : 'mcp.groupForm.noteGroup'
}
