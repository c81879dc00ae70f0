import { onScopeDispose, toValue, type MaybeRefOrGetter } from 'vue'
import { useRouter } from 'vue-router'
import { workspacePaths } from '~/utils/workspace-paths'

// Opening a note from a list: a click shows it as the replaceable preview tab a moment later, so
// that a double click can pin it as a tab of its own instead.

export const previewDelay = 220

export function useNotePreviewPin(projectId: MaybeRefOrGetter<string>) {
  const router = useRouter()
  let pending: ReturnType<typeof setTimeout> | undefined

  function cancel(): void {
    if (pending !== undefined) clearTimeout(pending)
    pending = undefined
  }

  function preview(noteId: string, pane: 'preview' | 'edit' = 'preview'): void {
    cancel()
    pending = setTimeout(() => {
      pending = undefined
      void router.push(workspacePaths.notePreviewPath(toValue(projectId), noteId, pane))
    }, previewDelay)
  }

  function pin(noteId: string): void {
    cancel()
    void router.push(workspacePaths.notePath(toValue(projectId), noteId))
  }

  onScopeDispose(cancel)
  return { preview, pin }
}
