import { useMediaQuery } from '@vueuse/core'
import { watch } from 'vue'
import { useWorkspaceStore } from '../../stores/workspace'

// While the window is narrow the workspace never shows its left and right panels together:
// becoming narrow closes the left one when both are open, and opening one side closes the other.

export const narrowWorkspaceQuery = '(max-width: 1099px)'

export function useNarrowWorkspaceLayout() {
  const workspace = useWorkspaceStore()
  const narrow = useMediaQuery(narrowWorkspaceQuery)
  watch(narrow, (isNarrow) => {
    if (isNarrow && workspace.leftPanel && workspace.rightPanel) workspace.leftPanel = null
  }, { immediate: true })
  watch(() => workspace.leftPanel, (left) => {
    if (narrow.value && left && workspace.rightPanel) workspace.rightPanel = null
  })
  watch(() => workspace.rightPanel, (right) => {
    if (narrow.value && right && workspace.leftPanel) workspace.leftPanel = null
  })
  return { narrow }
}
