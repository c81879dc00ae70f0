import { ref, toValue, type MaybeRefOrGetter, type Ref } from 'vue'
import { withContextBlock, type ComposerCommand, type ContextChip } from '../../utils/research/composer-commands'
import { toPreparedResearchImage } from '../../utils/research/composerImages'
import type { PreparedResearchImage } from './useResearchSession'
import type { ResearchActionMode } from './useResearchPanelState'
import { useComposerImages } from './useComposerImages'
import { useContextSearch } from './useContextSearch'

// The composer of a thread: its text, chips and images, its slash commands and sending.

export interface ResearchInputOptions {
  projectId: MaybeRefOrGetter<string | null | undefined>
  input: Ref<string>
  loading: Ref<boolean>
  generateResponse(text: string, addUserMessage: boolean, regenerate: boolean, editMessageId: undefined, images: PreparedResearchImage[]): Promise<void>
  onError(error: unknown): void
  setMode(mode: ResearchActionMode): void
  onNewThread?(): void
  onRunSubject?(): void
  onMcp?(prompt?: { server: string, prompt: string }): void
  onEffort(): void
  onModel(): void
}

export function useResearchInput(options: ResearchInputOptions) {
  const contextChips = ref<ContextChip[]>([])
  const contextSearch = useContextSearch(options.projectId)
  const images = useComposerImages(options.projectId)

  function runSlashCommand(command: ComposerCommand): void {
    switch (command.kind) {
      case 'mode': options.setMode(command.mode); break
      case 'new-thread': options.onNewThread?.(); break
      case 'run': options.onRunSubject?.(); break
      case 'mcp': options.onMcp?.(); break
      case 'mcp-prompt': options.onMcp?.({ server: command.server, prompt: command.prompt }); break
      case 'effort': options.onEffort(); break
      case 'model': options.onModel(); break
      case 'prompt': options.input.value = command.prompt; break
    }
  }

  function insertDraft(text: string): void {
    options.input.value = options.input.value.trim() ? `${options.input.value}\n\n${text}` : text
  }

  async function submitMessage(): Promise<void> {
    const text = withContextBlock(options.input.value.trim(), contextChips.value)
    const prepared = images.items.value.map(toPreparedResearchImage)
    if (!text && prepared.length === 0) return
    options.input.value = ''
    contextChips.value = []
    images.release()
    options.loading.value = true
    try {
      await options.generateResponse(text, true, false, undefined, prepared)
    } catch (error) {
      options.onError(error)
    }
  }

  return { input: options.input, contextChips, contextSearch, images, runSlashCommand, insertDraft, submitMessage, projectId: () => toValue(options.projectId) }
}
