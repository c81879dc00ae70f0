import ConfirmDialog from '../components/states/ConfirmDialog.vue'

export interface ConfirmDialogProps {
  title: string
  description?: string
  confirmText?: string
  confirmColor?: 'error' | 'primary' | 'neutral' | 'warning' | 'success' | 'info' | 'secondary'
}

/** A function that shows a confirmation and resolves with the user's choice; the dialog is destroyed on close. */
export function useConfirmDialogOpener(): (props: ConfirmDialogProps) => Promise<boolean> {
  const overlay = useOverlay()
  return async (props) => {
    const dialog = overlay.create(ConfirmDialog, { destroyOnClose: true })
    const confirmed = await dialog.open(props)
    return confirmed === true
  }
}
