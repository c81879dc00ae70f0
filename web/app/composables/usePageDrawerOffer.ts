import { computed, onActivated, onBeforeUnmount, onDeactivated, onMounted, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { useWorkspaceStore } from '../stores/workspace'

/**
 * Offers a page to the left panel while the page is mounted or active and `wanted` is set, and
 * withdraws it when the page is deactivated or unmounted. `inDrawer` is true while the drawer shows it.
 */
export function usePageDrawerOffer(key: MaybeRefOrGetter<string>, wanted: MaybeRefOrGetter<boolean>) {
  const workspace = useWorkspaceStore()
  let active = false
  let offered: string | null = null

  function withdraw() {
    if (offered) workspace.withdrawPageDrawer(offered)
    offered = null
  }

  function follow() {
    const current = toValue(key)
    if (!active || !toValue(wanted)) {
      withdraw()
      return
    }
    if (offered === current && workspace.pageDrawer === current) return
    withdraw()
    workspace.offerPageDrawer(current)
    offered = current
  }

  watch([() => toValue(key), () => toValue(wanted)], follow)
  onMounted(() => { active = true; follow() })
  onActivated(() => { active = true; follow() })
  onDeactivated(() => { active = false; withdraw() })
  onBeforeUnmount(() => { active = false; withdraw() })

  const inDrawer = computed(() => workspace.leftPanel === 'page' && workspace.pageDrawer === toValue(key))
  return { inDrawer }
}
