import { ref, toValue, type MaybeRefOrGetter, type Ref } from 'vue'
import type { ContextChip } from '~/utils/research/composer-commands'
import type { ComposerImageSource } from '~/utils/research/composerImages'
import { messageUseOf, withChip, type Artifact } from '~/utils/mcp/artifacts'
import { isRecord } from '~/utils/research/types'
import type { ArtifactContent } from './threadHooks'

// What a thread does with its artifacts: the one viewer it shows them in (also when the agent asks
// with `thread:open`), and using one in the next message.
export interface ThreadArtifactOptions {
  sessionId: MaybeRefOrGetter<string | null | undefined>
  onOpenEvent(handler: (data: unknown) => void): void
  insertDraft(text: string): void
  addImages(files: Blob[], source: ComposerImageSource): Promise<number>
  chips: Ref<ContextChip[]>
}

export function useThreadArtifacts(options: ThreadArtifactOptions) {
  const viewed = ref<string | null>(null)

  options.onOpenEvent((data) => {
    if (!isRecord(data) || !isRecord(data.target) || data.sessionId !== toValue(options.sessionId)) return
    const { type, artifactId } = data.target
    if (type === 'thread-file' && typeof artifactId === 'string' && artifactId) viewed.value = artifactId
  })

  async function useInMessage(artifact: Artifact, content: ArtifactContent): Promise<void> {
    const use = messageUseOf(artifact)
    if (use.kind === 'image') {
      const blob = await content.blob()
      const own = blob.type === 'application/octet-stream' ? '' : blob.type
      const file = new File([blob], artifact.name, { type: own || use.type })
      if ((await options.addImages([file], 'file')) === 0) throw new Error('The image was not added.')
    } else if (use.kind === 'text') {
      options.insertDraft(use.draft(await content.text()))
    } else {
      options.chips.value = withChip(options.chips.value, use.chip)
    }
  }

  return { viewed, open: (artifactId: string) => { viewed.value = artifactId }, useInMessage }
}
