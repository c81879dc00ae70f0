import { describe, expect, it } from 'vitest'
import { groupDeletable, groupDetail, groupEditChange, groupFormNoteKey, groupFormTools, groupSwitchDisabled, orderAfterDrop, orderAfterStep } from '../../app/utils/mcp/tool-groups'
import type { McpToolGroup } from '../../app/utils/mcp/server-types'
import { translateEnglish } from '../../i18n/translate'

const group = (extra: Partial<McpToolGroup> = {}): McpToolGroup => ({ key: 'images', name: 'Images', tools: ['a', 'b'], on: true, ...extra })
const keys = ['a', 'b', 'c', 'd']

describe('reordering groups', () => {
  it.each([
    ['a drop on itself', 'b', 1, null],
    ['a drop just below itself', 'b', 2, null],
    ['a drop two rows down', 'b', 3, ['a', 'c', 'b', 'd']],
    ['a drop at the end', 'a', 4, ['b', 'c', 'd', 'a']],
    ['a drop at the top', 'c', 0, ['c', 'a', 'b', 'd']],
  ] as const)('%s', (_, key, index, order) => {
    expect(orderAfterDrop(keys, key, index)).toEqual(order)
  })

  it.each([
    ['b', 1, ['a', 'c', 'b', 'd']],
    ['b', -1, ['b', 'a', 'c', 'd']],
    ['a', -1, null],
    ['d', 1, null],
  ] as const)('Alt+arrow moves %s by %i', (key, step, order) => {
    expect(orderAfterStep(keys, key, step)).toEqual(order)
  })
})

describe('group rows', () => {
  it('an edit from five ticked tools to four removes one and adds none', () => {
    expect(groupEditChange(group({ tools: ['a', 'b', 'c', 'd', 'e'] }), ['a', 'b', 'c', 'e'])).toEqual({ add: [], remove: ['d'] })
  })

  it.each([
    ['the group of tools in no group', group({ key: 'none' }), false, true],
    ['a support group', group({ support: true }), false, true],
    ['a group off in the app, seen from a project', group({ appOn: false, on: false }), true, true],
    ['a group on in the app, seen from a project', group({ appOn: true }), true, false],
    ['a plain group of an editable server', group(), false, false],
  ])('the switch of %s is disabled: %s', (_, row, inProject, disabled) => {
    expect(groupSwitchDisabled(row, { editable: true }, inProject, false)).toBe(disabled)
  })

  it.each([[group({ key: 'other' }), false], [group({ key: 'none' }), false], [group({ own: true, key: 'own-x' }), true], [group(), true]])('%o may be deleted: %s', (row, deletable) => {
    expect(groupDeletable(row)).toBe(deletable)
  })

  it('tells what a group holds and where it is off', () => {
    const server = { tools: [{ name: 'a', enabled: true }, { name: 'b', enabled: false }] }
    expect(groupDetail(group({ own: true, appOn: false }), server, true, translateEnglish)).toBe('1 of 2 tools on · your group · off in app settings')
    expect(groupDetail(group({ key: 'none', tools: ['a'] }), server, false, translateEnglish)).toBe('agents never get these · 1 of 1 tool on')
  })
})

describe('the group form', () => {
  const server = {
    tools: [{ name: 'render', description: 'Makes an image', enabled: true }, { name: 'upscale', enabled: true }, { name: 'read_file', enabled: true }],
    groups: [
      { key: 'own-hero', name: 'Hero', tools: ['render'], on: true, own: true },
      { key: 'images', name: 'Images', tools: ['render', 'upscale'], on: true },
      { key: 'files', name: 'Files', tools: ['read_file'], on: true },
    ],
  }

  it.each([
    ['', ['render', 'upscale', 'read_file']],
    ['image', ['render', 'upscale']],
    ['IMAGE makes', ['render']],
    ['files read', ['read_file']],
    ['nothing', []],
  ])('a filter of %j shows %j, matching the other group\'s name too', (query, names) => {
    expect(groupFormTools(server, 'own-hero', query).map(entry => entry.tool.name)).toEqual(names)
  })

  it('names as other group the first one that is neither the edited one nor the user\'s own', () => {
    expect(groupFormTools(server, 'images', '').map(entry => entry.other?.key ?? null)).toEqual([null, null, 'files'])
  })

  it.each([[null, 'mcp.groupForm.noteOwn'], ['other', 'mcp.groupForm.noteOther'], ['none', 'mcp.groupForm.noteNone'], ['images', 'mcp.groupForm.noteGroup']])('the note of %s', (key, note) => {
    expect(groupFormNoteKey(key ? group({ key }) : null)).toBe(note)
  })
})
