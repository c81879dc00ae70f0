// The composer's slash commands and the "Context:" block its chips add to a message.

export type ComposerCommand =
  | { name: string, kind: 'mode', mode: 'planning' | 'act' | 'auto', description: string }
  | { name: string, kind: 'new-thread' | 'run' | 'mcp' | 'effort' | 'model', description: string }
  | { name: string, kind: 'prompt', prompt: string, description: string }
  | { name: string, kind: 'mcp-prompt', server: string, prompt: string, description: string }

export interface ContextChip {
  kind: 'specification' | 'milestone' | 'task' | 'file'
  id: string
  title: string
}

type Translate = (key: string) => string

export function builtInCommands(t: Translate): ComposerCommand[] {
  const text = (name: string) => t(`conversation.composer.commandList.${name}`)
  const prompt = (name: string) => t(`conversation.composer.prompts.${name}`)
  return [
    { name: 'plan', kind: 'mode', mode: 'planning', description: text('plan') },
    { name: 'act', kind: 'mode', mode: 'act', description: text('act') },
    { name: 'auto', kind: 'mode', mode: 'auto', description: text('auto') },
    { name: 'new', kind: 'new-thread', description: text('new') },
    { name: 'run', kind: 'run', description: text('run') },
    { name: 'spec', kind: 'prompt', prompt: prompt('spec'), description: text('spec') },
    { name: 'tasks', kind: 'prompt', prompt: prompt('tasks'), description: text('tasks') },
    { name: 'review', kind: 'prompt', prompt: prompt('review'), description: text('review') },
    { name: 'explain', kind: 'prompt', prompt: prompt('explain'), description: text('explain') },
    { name: 'mcp', kind: 'mcp', description: text('mcp') },
    { name: 'effort', kind: 'effort', description: text('effort') },
    { name: 'model', kind: 'model', description: text('model') },
  ]
}

/** The command being typed: the whole text is "/" and a name so far, in lower case; else null. */
export function slashQuery(text: string): string | null {
  const match = text.match(/^\/([A-Za-z0-9_:-]*)$/)
  return match ? match[1]!.toLowerCase() : null
}

/** The "@" reference being typed at the end of the text: its query and where its "@" stands. */
export function mentionQuery(text: string): { query: string, start: number } | null {
  const match = text.match(/(^|\s)@([^\s@]*)$/)
  if (!match) return null
  return { query: match[2]!, start: match.index! + match[1]!.length }
}

const chipWords: Record<ContextChip['kind'], string> = { specification: 'Specification', milestone: 'Milestone', task: 'Task', file: 'File' }

/** The message text with its chips written under "Context:", one line each. */
export function withContextBlock(text: string, chips: readonly ContextChip[]): string {
  if (chips.length === 0) return text
  const lines = chips.map(chip => `- ${chipWords[chip.kind]} "${chip.title}" (${chip.kind === 'file' ? chip.id : `id: ${chip.id}`})`)
  return `${text}\n\nContext:\n${lines.join('\n')}`
}

/** An image key for handing a new thread its composer images: 8 random base-36 characters. */
export function handOverKey(random: () => number = Math.random): string {
  let key = ''
  while (key.length < 8) key += Math.floor(random() * 36).toString(36)
  return key
}
