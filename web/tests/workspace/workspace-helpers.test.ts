import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { dropPosition } from '../../app/composables/usePointerDragDrop'
import { useResearchDialogController, useResearchDialogOpener } from '../../app/composables/useResearchDialogController'
import { useNavigationStore } from '../../app/stores/navigation'
import { researchDialogStorageKey } from '../../app/utils/research-dialog-storage'
import { downloadLinkLifetimeMs, safeFileName, saveFile } from '../../app/utils/save-file'
import { isActiveRun, kindTabKey, runTargetPath, settingsTabKey, workspacePaths } from '../../app/utils/workspace-paths'
import { installDesktopShell, removeDesktopShell } from '../activity/desktop-shell'

describe('workspace addresses', () => {
  const id = 'a/b?c'
  const cases: Array<[address: string, expected: string]> = [
    [workspacePaths.placePath(id, 'ideas'), '/v2/projects/a%2Fb%3Fc/ideas'],
    [workspacePaths.placePath(id, 'settings'), '/projects/a%2Fb%3Fc/config'],
    [workspacePaths.workPath('p', 'job&1'), '/v2/projects/p/work?job=job%261'],
    [workspacePaths.workPath('p'), '/v2/projects/p/work'],
    [workspacePaths.notePath('p', 'n/1'), '/v2/projects/p/notes/n%2F1'],
    [workspacePaths.notePreviewPath('p', 'n1', 'edit'), '/v2/projects/p/notes/n1?preview=1&pane=edit'],
    [workspacePaths.notePreviewPath('p', 'n1', 'read'), '/v2/projects/p/notes/n1?preview=1'],
    [workspacePaths.kindsPath('p'), '/v2/projects/p/kinds'],
    [workspacePaths.newKindPath('p'), '/v2/projects/p/kinds/new'],
    [workspacePaths.kindEditorPath('p', 'a b'), '/v2/projects/p/kinds/a%20b'],
    [workspacePaths.kindPath('p', '#x'), '/v2/projects/p/kind/%23x'],
    [workspacePaths.stepPath('p', 't1', 'r 1', { tab: 'checks', check: 'c&d' }), '/v2/projects/p/steps/t1?run=r%201&tab=checks&check=c%26d'],
    [workspacePaths.stepPath('p', 't1'), '/v2/projects/p/steps/t1'],
    [workspacePaths.reviewPath('p', 's/1', 'm?1'), '/v2/projects/p/review/s%2F1/m%3F1'],
    [runTargetPath('p', 'list', 'x'), '/v2/projects/p/progress'],
    [runTargetPath('p', 'specification', 'spec 1'), '/v2/projects/p/plan?target=spec%201'],
    [runTargetPath('p', 'milestone', 'm1'), '/v2/projects/p/plan?item=milestone%3Am1'],
    [runTargetPath('p', 'task', 't/1'), '/v2/projects/p/steps/t%2F1'],
  ]
  for (const [address, expected] of cases) it(expected, () => { expect(address).toBe(expected) })

  it('names active runs and the tab keys', () => {
    expect(['queued', 'running', 'paused', 'blocked', 'done', 'failed', undefined].map(status => isActiveRun({ status }))).toEqual([true, true, true, true, false, false, false])
    expect(isActiveRun(null)).toBe(false)
    expect([settingsTabKey, kindTabKey('idea')]).toEqual(['settings', 'kind:idea'])
  })
})

describe('the drop position', () => {
  const list = ['a', 'b', 'c']
  const cases: Array<[dragged: string, target: string, position: string | null]> = [
    ['a', 'c', 'after'], ['c', 'a', 'before'], ['b', 'b', null], ['x', 'a', null], ['a', 'x', null],
  ]
  for (const [dragged, target, position] of cases) it(`${dragged} on ${target}: ${position}`, () => { expect(dropPosition(list, dragged, target)).toBe(position) })
})

describe('saving a file', () => {
  const names: Array<[suggested: string, kept: string]> = [
    ['report.tar.gz', 'report.tar.gz'],
    ['../../.config/autostart/x.desktop', 'x.desktop'],
    ['C:\\Users\\me\\evil.bat', 'evil.bat'],
    ['folder/', 'download'],
    ['..', 'download'],
    ['a/.', 'download'],
    ['', 'download'],
  ]
  for (const [suggested, kept] of names) it(`keeps "${kept}" of "${suggested}"`, () => { expect(safeFileName(suggested)).toBe(kept) })

  afterEach(() => {
    removeDesktopShell()
    vi.useRealTimers()
    delete (window as unknown as Record<string, unknown>).showSaveFilePicker
  })

  it('in the desktop shell offers the last name component with one filter and writes the bytes', async () => {
    const written: number[] = []
    const shell = installDesktopShell({
      'plugin:dialog|save': () => '/home/me/report.tar.gz',
      'plugin:fs|open': () => ({ rid: 7 }),
      'plugin:fs|write': (args) => { written.push(...(args.data as number[])); return 0 },
    })
    expect(await saveFile(new Uint8Array([1, 2, 3]), '../../x/report.tar.gz')).toBe('saved')
    expect(shell.callsOf('plugin:dialog|save')).toEqual([{ defaultPath: 'report.tar.gz', filters: [{ name: 'TAR.GZ', extensions: ['tar.gz'] }] }])
    expect(shell.callsOf('plugin:fs|open')).toEqual([{ path: '/home/me/report.tar.gz', options: { write: true } }])
    expect(written).toEqual([1, 2, 3])
  })

  it('in the desktop shell answers cancelled without a path and writes nothing', async () => {
    const shell = installDesktopShell({ 'plugin:dialog|save': () => null })
    expect(await saveFile('text', 'notes.md')).toBe('cancelled')
    expect(shell.callsOf('plugin:fs|open')).toEqual([])
  })

  it('in a browser falls back to a link released after a minute when the picker is refused', async () => {
    vi.useFakeTimers()
    for (const refusal of ['SecurityError', 'NotAllowedError']) {
      ;(window as unknown as Record<string, unknown>).showSaveFilePicker = () => Promise.reject(new DOMException('no', refusal))
      const created = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:saved')
      const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
      const clicked: string[] = []
      const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) { clicked.push(this.download) })
      expect(await saveFile('data', '../secret/../out.json')).toBe('saved')
      expect(clicked).toEqual(['out.json'])
      expect(created).toHaveBeenCalledOnce()
      vi.advanceTimersByTime(downloadLinkLifetimeMs - 1)
      expect(revoked).not.toHaveBeenCalled()
      vi.advanceTimersByTime(1)
      expect(revoked).toHaveBeenCalledWith('blob:saved')
      vi.restoreAllMocks()
      click.mockRestore()
    }
  })

  it('in a browser answers cancelled for an aborted picker and passes other failures on', async () => {
    const win = window as unknown as Record<string, unknown>
    win.showSaveFilePicker = () => Promise.reject(new DOMException('aborted', 'AbortError'))
    expect(await saveFile('data', 'a.txt')).toBe('cancelled')
    win.showSaveFilePicker = () => Promise.reject(new TypeError('broken'))
    await expect(saveFile('data', 'a.txt')).rejects.toThrow('broken')
  })

  it('in a browser writes through the picker it offers', async () => {
    const writes: unknown[] = []
    const offered: unknown[] = []
    ;(window as unknown as Record<string, unknown>).showSaveFilePicker = async (options: unknown) => {
      offered.push(options)
      return { createWritable: async () => ({ write: async (data: Blob) => void writes.push(await data.text()), close: async () => {} }) }
    }
    expect(await saveFile('hello', 'dir\\hello.txt')).toBe('saved')
    expect(offered).toEqual([{ suggestedName: 'hello.txt' }])
    expect(writes).toEqual(['hello'])
  })
})

describe('the conversation dialog controller', () => {
  function reload() {
    setActivePinia(createPinia())
  }

  beforeEach(() => {
    window.localStorage.clear()
    reload()
  })

  it('reopens a dialog left open on the same conversation after a reload; a closed one leaves nothing', () => {
    useNavigationStore().setProjectContext('p/1')
    const controller = useResearchDialogController()
    controller.openResearch({ sessionId: 's1', onUpdated: () => {} })
    controller.handleSessionChange('s2')
    expect(JSON.parse(window.localStorage.getItem(researchDialogStorageKey('p/1'))!)).toEqual({ open: true, sessionId: 's2' })
    expect(researchDialogStorageKey('p/1')).toBe('quorbital:research-dialog:p%2F1')

    reload()
    useNavigationStore().setProjectContext('p/1')
    const restored = useResearchDialogController()
    expect(restored.open.value).toBe(false)
    restored.restoreResearch({ id: 'p/1', name: 'One' })
    expect(restored.open.value).toBe(true)
    expect(restored.sessionId.value).toBe('s2')
    expect(restored.dialogProps.value).toMatchObject({ projectId: 'p/1', sessionId: 's2', mode: 'consultant', project: { name: 'One' } })
    expect(restored.dialogProps.value).not.toHaveProperty('onUpdated')
    const instance = restored.dialogInstance.value
    restored.restoreResearch({ id: 'p/1', name: 'One, renamed' })
    expect(restored.dialogInstance.value).toBe(instance)
    expect(restored.dialogProps.value.project).toMatchObject({ name: 'One, renamed' })

    restored.closeResearch()
    expect(window.localStorage.getItem(researchDialogStorageKey('p/1'))).toBeNull()
    reload()
    const after = useResearchDialogController(() => 'p/1')
    after.restoreResearch()
    expect(after.open.value).toBe(false)
  })

  it('ignores stored values without a boolean open, and restores nothing while another dialog is open', () => {
    for (const stored of ['{"open":"yes","sessionId":"s"}', '[true]', 'not json']) {
      window.localStorage.setItem(researchDialogStorageKey(null), stored)
      const controller = useResearchDialogController(() => null)
      controller.restoreResearch()
      expect(controller.open.value).toBe(false)
    }
    window.localStorage.setItem(researchDialogStorageKey('p2'), JSON.stringify({ open: true, sessionId: 's' }))
    useResearchDialogController(() => 'p1').openResearch({})
    const second = useResearchDialogController(() => 'p2')
    second.restoreResearch()
    expect(second.open.value).toBe(false)
  })

  it('opens anew on every opening and hands updates to the opener\'s handler', () => {
    const controller = useResearchDialogController(() => 'p1')
    const updates: unknown[] = []
    controller.openResearch({ onUpdated: value => void updates.push(value) })
    const first = controller.dialogInstance.value
    const opener = useResearchDialogOpener(() => 'p1')
    expect(opener.openSessionId.value).toBeNull()
    controller.handleUpdated('a')
    opener.open('s9', 'Why?', 'act')
    expect(controller.dialogInstance.value).toBe(first + 1)
    expect(controller.dialogProps.value).toMatchObject({ sessionId: 's9', initialQuestion: 'Why?', initialActionMode: 'act', mode: 'consultant' })
    expect(opener.openSessionId.value).toBe('s9')
    controller.handleUpdated('b')
    expect(updates).toEqual(['a'])
    opener.close()
    expect(opener.openSessionId.value).toBeNull()
  })
})
