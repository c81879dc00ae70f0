import { onBeforeUnmount, onMounted } from 'vue'
import { useDesktopUpdatesStore } from '~/stores/desktop-updates'
import { useWorkspaceStore } from '~/stores/workspace'
import { startDesktopAppEvents } from '~/utils/desktop-app-events'
import { boldInFocusedNoteEditor } from '~/utils/notes/focused-editor'

/** The main window's application-level native events, from the root component's mount to its unmount. */
export function useDesktopAppEvents() {
  const route = useRoute()
  const router = useRouter()
  const signedIn = useSignedIn()
  const paletteOpen = useCommandPaletteOpen()
  const workspace = useWorkspaceStore()
  const updates = useDesktopUpdatesStore()
  let stop = () => {}

  onMounted(() => {
    stop = startDesktopAppEvents({
      path: route.path,
      signedIn: () => signedIn.value,
      navigate: path => void router.push(path).catch(() => {}),
      toggleCommandPalette: () => { paletteOpen.value = !paletteOpen.value },
      // The menu's Control+B: Bold inside a focused note editor, the rail everywhere else.
      toggleRail: () => { if (!boldInFocusedNoteEditor()) workspace.toggleRail() },
      toggleAssistant: () => workspace.toggleRight('assistant'),
      checkForUpdates: () => void updates.checkForUpdates(),
    })
  })
  onBeforeUnmount(() => stop())
}
