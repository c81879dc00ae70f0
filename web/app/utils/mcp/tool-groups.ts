import { moveItem } from './server-helpers'
import type { McpServerView, McpTool, McpToolGroup } from './server-types'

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

export interface GroupFormTool {
  tool: McpTool
  other: McpToolGroup | undefined
  /** Name, title, description and the other group's name, lower-cased: what a filter searches. */
  text: string
}

/** Every tool of the server for a group's form, with the other group that lists it; made once per form, not per keystroke. */
export function groupFormCandidates(server: Pick<McpServerView, 'tools' | 'groups'>, edited: string | null): GroupFormTool[] {
  const otherOf = new Map<string, McpToolGroup>()
  for (const group of server.groups ?? []) {
    if (group.key === edited || group.own) continue
    for (const name of group.tools) if (!otherOf.has(name)) otherOf.set(name, group)
  }
  return (server.tools ?? []).map((tool) => {
    const other = otherOf.get(tool.name)
    return { tool, other, text: [tool.name, tool.title ?? '', tool.description ?? '', other?.name ?? ''].join(' ').toLowerCase() }
  })
}

/** The candidates holding every word of the query. */
export function filterGroupFormTools(candidates: GroupFormTool[], query: string): GroupFormTool[] {
  const terms = query.toLowerCase().split(/\s+/).filter(Boolean)
  return terms.length ? candidates.filter(({ text }) => terms.every(term => text.includes(term))) : candidates
}

export function groupFormTools(server: Pick<McpServerView, 'tools' | 'groups'>, edited: string | null, query: string): GroupFormTool[] {
  return filterGroupFormTools(groupFormCandidates(server, edited), query)
}

export function groupFormNoteKey(group: McpToolGroup | null): string {
  if (!group || group.own) return 'mcp.groupForm.noteOwn'
  if (group.key === otherGroupKey) return 'mcp.groupForm.noteOther'
  return group.key === noneGroupKey ? 'mcp.groupForm.noteNone' : 'mcp.groupForm.noteGroup'
}
