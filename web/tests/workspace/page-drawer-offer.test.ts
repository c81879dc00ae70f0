import { createPinia, setActivePinia } from 'pinia'
import { describe, expect, it } from 'vitest'
import { computed, createApp, defineComponent, h, KeepAlive, nextTick, ref, shallowRef, type Component, type Ref } from 'vue'
import { usePageDrawerOffer } from '../../app/composables/usePageDrawerOffer'
import { useWorkspaceStore } from '../../app/stores/workspace'

describe('offering a page to the left panel', () => {
  it('offers while mounted or active and wanted, and withdraws on deactivation, unmount or when no longer wanted', async () => {
    window.localStorage.clear()
    const pinia = createPinia()
    setActivePinia(pinia)
    const workspace = useWorkspaceStore()
    workspace.leftPanel = null
    const wanted = ref(true)
    const offered: { inDrawer?: Readonly<Ref<boolean>> } = {}
    const inDrawer = computed(() => offered.inDrawer?.value ?? false)
    const Settings = defineComponent({
      name: 'Settings',
      setup() {
        offered.inDrawer = usePageDrawerOffer('project-settings', wanted).inDrawer
        return () => h('p', 'settings')
      },
    })
    const Other = defineComponent({ name: 'Other', setup: () => () => h('p', 'other') })
    const shown = shallowRef<Component>(Settings)
    const app = createApp({ setup: () => () => h(KeepAlive, null, [h(shown.value)]) })
    app.use(pinia)
    app.mount(document.createElement('div'))

    expect([workspace.leftPanel, workspace.pageDrawer, inDrawer.value]).toEqual(['page', 'project-settings', true])
    wanted.value = false
    await nextTick()
    expect([workspace.leftPanel, workspace.pageDrawer, inDrawer.value]).toEqual([null, null, false])
    wanted.value = true
    await nextTick()
    expect(workspace.leftPanel).toBe('page')
    shown.value = Other
    await nextTick()
    expect([workspace.leftPanel, workspace.pageDrawer]).toEqual([null, null])
    shown.value = Settings
    await nextTick()
    expect([workspace.leftPanel, workspace.pageDrawer]).toEqual(['page', 'project-settings'])
    app.unmount()
    expect([workspace.leftPanel, workspace.pageDrawer]).toEqual([null, null])
  })
})
