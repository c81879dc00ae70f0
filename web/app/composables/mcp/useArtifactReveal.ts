import { computed } from 'vue'
import { useI18n } from 'vue-i18n'
import { isDesktopShell } from '../../../shell/bridge'
import { revealItemInDir } from '../../../shell/opener'
import { canRevealArtifact, revealLabelOf, type Artifact } from '~/utils/mcp/artifacts'

// Showing a kept file in the file manager (only for a path on this computer's service, in the
// desktop shell) and copying its path.
export function useArtifactReveal() {
  const { t } = useI18n()
  const toast = useToast()
  const auth = useServiceAuth()
  const endpoint = computed(() => auth.profileContexts.activeContext.value?.endpoint)
  const label = computed(() => t(`artifacts.reveal.${revealLabelOf(typeof navigator === 'undefined' ? '' : navigator.userAgent)}`))

  const canReveal = (artifact: Artifact) => canRevealArtifact(artifact, isDesktopShell(), endpoint.value)

  async function reveal(artifact: Artifact): Promise<void> {
    if (!canReveal(artifact)) return
    try {
      await revealItemInDir(artifact.origin!.ref)
    } catch {
      toast.add({ color: 'warning', title: t('artifacts.reveal.notShown'), description: t('artifacts.reveal.notShownText') })
    }
  }

  async function copyPath(artifact: Artifact): Promise<void> {
    const path = artifact.origin?.type === 'path' ? artifact.origin.ref : artifact.name
    try {
      await navigator.clipboard.writeText(path)
      toast.add({ title: t('artifacts.tiles.pathCopied'), description: path })
    } catch {
      // The clipboard refused; the path stays on screen to copy by hand.
    }
  }

  return { canReveal, reveal, copyPath, label }
}
