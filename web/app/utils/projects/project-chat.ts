import type { ProjectFormState } from './project-form'
import { mergeTags } from './project-form'

// The side chat of the project form: messages, the focus of a question, and applying suggestions.

export type ChatFocus = 'all' | 'purpose' | 'domains' | 'capabilities' | 'technologies'

export interface ProjectSuggestions {
  purpose?: string
  capabilities?: string[]
  technologies?: string[]
  domains?: string[]
}

export interface ProjectChatMessage {
  role: 'user' | 'assistant'
  content: string
  suggestions?: ProjectSuggestions
}

const texts = (value: unknown) => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string' && item !== '') : undefined)

/** The suggestions of an answer, keeping only parts of the expected shape. */
export function suggestionsOf(value: unknown): ProjectSuggestions | undefined {
  if (typeof value !== 'object' || value === null) return undefined
  const record = value as Record<string, unknown>
  const suggestions: ProjectSuggestions = {}
  if (typeof record.purpose === 'string' && record.purpose) suggestions.purpose = record.purpose
  for (const key of ['capabilities', 'technologies', 'domains'] as const) {
    const list = texts(record[key])
    if (list && list.length > 0) suggestions[key] = list
  }
  return Object.keys(suggestions).length > 0 ? suggestions : undefined
}

export type SuggestionPart = keyof ProjectSuggestions

/** The form with one part of the suggestions (or all) applied: a purpose replaces, lists merge. */
export function applySuggestions(form: ProjectFormState, suggestions: ProjectSuggestions, part?: SuggestionPart): ProjectFormState {
  const next = { ...form }
  const wanted = (key: SuggestionPart) => part === undefined || part === key
  if (wanted('purpose') && suggestions.purpose) next.purpose = suggestions.purpose
  for (const key of ['capabilities', 'technologies', 'domains'] as const) {
    if (wanted(key) && suggestions[key]) next[key] = mergeTags(form[key], suggestions[key]!)
  }
  return next
}

/** What the chat sends: the whole conversation, the question and the form as it stands. */
export function projectChatBody(messages: readonly ProjectChatMessage[], question: string, form: ProjectFormState, focus: ChatFocus): Record<string, unknown> {
  return {
    messages: messages.map(message => ({ role: message.role, content: message.content })),
    question,
    focus,
    directory: form.directory.trim(),
    gitUrl: form.gitUrl.trim(),
    target: { kind: 'project' },
    currentProject: { ...form },
  }
}
