import { computed, onScopeDispose, ref, watch, type Ref } from 'vue'
import { mentionQuery, slashQuery, type ComposerCommand, type ContextChip } from '../../utils/research/composer-commands'

// The text box logic of the composer: slash commands, "@" references with a delayed search, the
// keys of the suggestion list, chips and submitting.

export const mentionSearchDelayMs = 200

export interface McpResource {
  name: string
  /** The server's name, as shown. */
  server: string
  uri?: string
  /** The server as the thread's MCP requests name it. */
  serverKey?: string
}

export type ComposerSuggestion =
  | { kind: 'command', key: string, label: string, description: string, command: ComposerCommand }
  | { kind: 'item', key: string, label: string, description: string, item: ContextChip }
  | { kind: 'resource', key: string, label: string, description: string, resource: McpResource }

export interface ComposerInputOptions {
  text: Ref<string>
  chips: Ref<ContextChip[]>
  commands(): ComposerCommand[] | null
  searchContext?: (query: string) => Promise<ContextChip[]>
  searchResources?: (query: string) => Promise<McpResource[]>
  enterSends(): boolean
  canSubmit(): boolean
  kindWord(kind: ContextChip['kind']): string
  resourceDescription(resource: McpResource): string
  onSubmit(): void
  onCommand(command: ComposerCommand): void
  onResource(resource: McpResource): void
}

export function useComposerInput(options: ComposerInputOptions) {
  const dismissedText = ref<string | null>(null)
  const highlighted = ref(0)
  const found = ref<{ items: ContextChip[], resources: McpResource[] }>({ items: [], resources: [] })
  let searchGeneration = 0
  let searchTimer: ReturnType<typeof setTimeout> | undefined

  const slash = computed(() => (options.commands() ? slashQuery(options.text.value) : null))
  const mention = computed(() => (options.searchContext || options.searchResources ? mentionQuery(options.text.value) : null))

  watch(() => mention.value?.query ?? null, (query) => {
    clearTimeout(searchTimer)
    searchGeneration += 1
    found.value = { items: [], resources: [] }
    if (query === null) return
    const generation = searchGeneration
    searchTimer = setTimeout(async () => {
      const [items, resources] = await Promise.all([
        options.searchContext?.(query).catch(() => []) ?? [],
        options.searchResources?.(query).catch(() => []) ?? [],
      ])
      if (generation === searchGeneration) found.value = { items, resources }
    }, mentionSearchDelayMs)
  })
  onScopeDispose(() => clearTimeout(searchTimer))

  const suggestions = computed<ComposerSuggestion[]>(() => {
    if (dismissedText.value !== null && dismissedText.value === options.text.value) return []
    if (slash.value !== null) {
      const query = slash.value
      return (options.commands() ?? []).filter(command => command.name.startsWith(query)).map(command => ({
        kind: 'command' as const, key: `command:${command.name}`, label: `/${command.name}`, description: command.description, command,
      }))
    }
    if (!mention.value) return []
    const chipped = new Set(options.chips.value.map(chip => `${chip.kind}:${chip.id}`))
    return [
      ...found.value.items.filter(item => !chipped.has(`${item.kind}:${item.id}`)).map(item => ({
        kind: 'item' as const, key: `item:${item.kind}:${item.id}`, label: item.title, description: options.kindWord(item.kind), item,
      })),
      ...found.value.resources.map(resource => ({
        kind: 'resource' as const, key: `resource:${resource.server}:${resource.uri ?? resource.name}`, label: resource.name,
        description: options.resourceDescription(resource), resource,
      })),
    ]
  })
  const menuOpen = computed(() => suggestions.value.length > 0)
  watch(suggestions, () => { highlighted.value = 0 })
  watch(options.text, (text) => { if (dismissedText.value !== null && text !== dismissedText.value) dismissedText.value = null })

  function withoutMention(): string {
    const start = mention.value?.start ?? options.text.value.length
    return options.text.value.slice(0, start)
  }

  function pick(suggestion: ComposerSuggestion): void {
    if (suggestion.kind === 'command') {
      const { command } = suggestion
      if (command.kind === 'prompt') {
        options.text.value = command.prompt
      } else {
        options.text.value = ''
        options.onCommand(command)
      }
      return
    }
    options.text.value = withoutMention()
    if (suggestion.kind === 'resource') options.onResource(suggestion.resource)
    else options.chips.value = [...options.chips.value, suggestion.item]
  }

  function removeChip(chip: ContextChip): void {
    options.chips.value = options.chips.value.filter(entry => entry !== chip)
  }

  function submit(): void {
    if (menuOpen.value || !options.canSubmit()) return
    options.onSubmit()
  }

  function onKeydown(event: KeyboardEvent): void {
    const list = suggestions.value
    if (list.length > 0) {
      const handled = ['ArrowDown', 'ArrowUp', 'Enter', 'Tab', 'Escape'].includes(event.key)
      if (!handled) return
      event.preventDefault()
      event.stopPropagation()
      if (event.key === 'ArrowDown') highlighted.value = (highlighted.value + 1) % list.length
      else if (event.key === 'ArrowUp') highlighted.value = (highlighted.value - 1 + list.length) % list.length
      else if (event.key === 'Escape') dismissedText.value = options.text.value
      else pick(list[highlighted.value] ?? list[0]!)
      return
    }
    if (event.key !== 'Enter') return
    const composing = event.isComposing || event.keyCode === 229
    if (event.metaKey || event.ctrlKey || (options.enterSends() && !event.shiftKey && !composing)) {
      event.preventDefault()
      submit()
    }
  }

  return { slash, suggestions, menuOpen, highlighted, pick, removeChip, submit, onKeydown }
}
