import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { useNarrowWorkspaceLayout } from '../../app/composables/execution/useNarrowWorkspaceLayout'
import { useWorkspaceStore } from '../../app/stores/workspace'

const settle = async () => {
  for (let turn = 0; turn < 5; turn += 1) await nextTick()
  await new Promise(resolve => setTimeout(resolve, 0))
}

function resize(width: number): void {
  (window as unknown as { happyDOM: { setViewport(size: { width: number, height: number }): void } }).happyDOM.setViewport({ width, height: 800 })
}

let scope = effectScope()
afterEach(() => {
  scope.stop()
  scope = effectScope()
  resize(1280)
})

describe('the narrow workspace', () => {
  it('closes the left panel on becoming narrow with both open, and keeps one side open at a time while narrow', async () => {
    resize(1280)
    setActivePinia(createPinia())
    const workspace = useWorkspaceStore()
    workspace.leftPanel = 'threads'
    workspace.rightPanel = 'assistant'
    scope.run(() => useNarrowWorkspaceLayout())
    await settle()
    expect([workspace.leftPanel, workspace.rightPanel]).toEqual(['threads', 'assistant'])
    resize(1000)
    await settle()
    expect([workspace.leftPanel, workspace.rightPanel]).toEqual([null, 'assistant'])
    workspace.leftPanel = 'page'
    await settle()
    expect([workspace.leftPanel, workspace.rightPanel]).toEqual(['page', null])
    workspace.rightPanel = 'canvas'
    await settle()
    expect([workspace.leftPanel, workspace.rightPanel]).toEqual([null, 'canvas'])
  })
})
