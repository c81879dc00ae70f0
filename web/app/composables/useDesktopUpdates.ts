import { storeToRefs } from 'pinia'
import { useDesktopUpdatesStore } from '../stores/desktop-updates'
import { useConfirmDialogOpener } from './useConfirmDialogOpener'

/** The self-update state as references, with installing confirmed through the interface's dialog. */
export function useDesktopUpdates() {
  const store = useDesktopUpdatesStore()
  const confirm = useConfirmDialogOpener()
  return {
    ...storeToRefs(store),
    checkForUpdates: () => store.checkForUpdates(),
    downloadUpdate: () => store.downloadUpdate(),
    installUpdate: () => store.installUpdate(dialog => confirm(dialog)),
  }
}
