import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { nameCheckDelayMs, useSkillNameCheck } from '../../app/composables/skills/useSkillNameCheck'
import {
  copiedSkillName, formatKilobytes, lineDiff, repositoryFolderOf, skillScopeText, skillToolLook, skillUseText, skillsRootLabel, skillsTree, stripFrontMatter,
  skillNameRefusal,
} from '../../app/utils/skills/skills-ui-helpers'
import type { SkillItem, SkillsCatalog } from '../../app/utils/skills/skills-types'
import { translateEnglish as t } from '../../i18n/translate'

const item = (extra: Partial<SkillItem>): SkillItem => ({ id: 'x', kind: 'skill', name: 'x', title: 'X', tool: 'claude', layer: 'project', folder: '', status: 'on', ...extra })

describe('the tree of places', () => {
  it('shows the project folder for a project without folders but with items of its own', () => {
    const catalog: SkillsCatalog = { items: [item({ id: 'own', layer: 'project', folder: '' }), item({ id: 'b', layer: 'built-in' })], folders: [] }
    const nodes = skillsTree(catalog, 'all', 'demo/', 'App')
    expect(nodes.map(node => [node.key, node.label, node.items.map(entry => entry.id)])).toEqual([['app', 'App', ['b']], ['f:', 'demo/', ['own']]])
  })

  it('has only the app node without folders, trust or project items', () => {
    expect(skillsTree({ items: [item({ layer: 'app' })], folders: [] }, 'all', './', 'App').map(node => node.key)).toEqual(['app'])
  })

  it('nests folders under the longest parent, labels them relative to it and counts waiting items before the filter', () => {
    const catalog: SkillsCatalog = {
      folders: [{ path: 'packages/ui/src' }, { path: '' }, { path: 'packages/ui', repository: true }, { path: 'docs' }],
      items: [item({ id: 'r', kind: 'rule', folder: 'packages/ui', status: 'changed' }), item({ id: 's', folder: 'packages/ui', status: 'new' })],
    }
    const nodes = skillsTree(catalog, 'rules', 'demo/', 'App')
    expect(nodes.map(node => [node.key, node.label, node.depth, node.parent, node.repository])).toEqual([
      ['app', 'App', 0, null, false],
      ['f:', 'demo/', 0, null, true],
      ['f:docs', 'docs/', 1, 'f:', false],
      ['f:packages/ui', 'packages/ui/', 1, 'f:', true],
      ['f:packages/ui/src', 'src/', 2, 'f:packages/ui', false],
    ])
    const ui = nodes.find(node => node.key === 'f:packages/ui')!
    expect([ui.waiting, ui.items.map(entry => entry.id)]).toEqual([2, ['r']])
  })

  it.each([['/home/me/demo/', 'Demo', 'demo/'], ['', 'Demo', 'Demo'], [null, '', './']])('the root of %j (%j) reads %j', (directory, name, label) => {
    expect(skillsRootLabel(directory, name)).toBe(label)
  })

  it.each([['packages/ui/src', 'packages/ui'], ['packages/ui', 'packages/ui'], ['packages/uix', ''], ['', '']])('the repository of %j is %j', (path, repository) => {
    expect(repositoryFolderOf({ folders: [{ path: '', repository: true }, { path: 'packages/ui', repository: true }, { path: 'packages' }] }, path)).toBe(repository)
  })
})

describe('texts of an item', () => {
  it.each([
    [item({ folder: 'web' }), 'web/**'],
    [item({ folder: '' }), 'the whole project'],
    [item({ layer: 'app' }), 'every project'],
    [item({ kind: 'rule', folder: 'web', patterns: ['*.ts', '*.vue'] }), 'web/** · files *.ts, *.vue'],
  ])('applies to %#', (entry, text) => {
    expect(skillScopeText(entry, t)).toBe(text)
  })

  it.each([
    [item({ kind: 'rule' }), 'Every turn: conversations and task runs'],
    [item({ targets: ['chat', 'code'], steps: ['plan', 'do', 'check', 'talk'] }), 'Conversations, Task runs · code'],
    [item({ targets: ['notes'], steps: ['check', 'talk'] }), 'Task runs · notes · check'],
  ])('used %#', (entry, text) => {
    expect(skillUseText(entry, t)).toBe(text)
  })

  it.each([[1023, '1023 B'], [1536, '2 KB'], [1024, '1 KB']])('%i bytes read %s', (bytes, text) => {
    expect(formatKilobytes(bytes)).toBe(text)
  })

  it.each([['claude', 'C', 'Claude Code'], ['zed', 'ZE', 'zed']])('the tool %s is marked %s', (tool, mark, label) => {
    expect(skillToolLook(tool)).toMatchObject({ mark, label })
  })

  it('drops the header block and one blank line after it', () => {
    expect(stripFrontMatter('---\nname: x\n---\n\nBody\n\nmore')).toBe('Body\n\nmore')
    expect(stripFrontMatter('No header')).toBe('No header')
  })

  it('copies the built-in review as review-custom and a project skill under its own name', () => {
    expect(copiedSkillName(item({ name: 'review', layer: 'built-in' }))).toBe('review-custom')
    expect(copiedSkillName(item({ name: 'deploy' }))).toBe('deploy')
  })
})

describe('the difference to the approved text', () => {
  it('puts a deletion before an addition where both fit, and ignores a trailing newline', () => {
    expect(lineDiff('a\nold\nc\n', 'a\nnew\nc')).toEqual([
      { kind: 'same', text: 'a' }, { kind: 'del', text: 'old' }, { kind: 'add', text: 'new' }, { kind: 'same', text: 'c' },
    ])
  })

  it('keeps the longest common lines', () => {
    expect(lineDiff('x\na\nb', 'a\nb\ny').map(row => `${row.kind}:${row.text}`)).toEqual(['del:x', 'same:a', 'same:b', 'add:y'])
  })
})

describe('the name check', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([['Release'], ['-release'], ['']])('never sends %j to the service', async (name) => {
    expect(skillNameRefusal(name)).not.toBe('')
    const check = vi.fn(async () => ({}))
    const scope = effectScope()
    scope.run(() => useSkillNameCheck(ref(name), ref('app'), check))
    await vi.advanceTimersByTimeAsync(nameCheckDelayMs * 2)
    expect(check).not.toHaveBeenCalled()
    scope.stop()
  })

  it('checks once, 300 ms after the last letter typed, and keeps only the latest answer', async () => {
    const check = vi.fn(async (name: string) => ({ problem: `taken ${name}` }))
    const name = ref('')
    const scope = effectScope()
    const state = scope.run(() => useSkillNameCheck(name, ref('app'), check))!
    for (const letter of 'notes') {
      name.value += letter
      await nextTick()
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(check).not.toHaveBeenCalled()
    expect(state.checking.value).toBe(true)
    await vi.advanceTimersByTimeAsync(nameCheckDelayMs)
    expect(check.mock.calls).toEqual([['notes', 'app']])
    expect(state.result.value).toEqual({ problem: 'taken notes' })
    expect(state.checking.value).toBe(false)
    scope.stop()
  })

  it('drops an answer that arrives after the name changed again', async () => {
    let answer!: (value: { problem: string }) => void
    const check = vi.fn(() => new Promise<{ problem: string }>((resolve) => { answer = resolve }))
    const name = ref('first')
    const scope = effectScope()
    const state = scope.run(() => useSkillNameCheck(name, ref('app'), check))!
    await vi.advanceTimersByTimeAsync(nameCheckDelayMs)
    name.value = 'second'
    await nextTick()
    answer({ problem: 'stale' })
    await vi.advanceTimersByTimeAsync(0)
    expect(state.result.value).toBeNull()
    scope.stop()
  })
})
