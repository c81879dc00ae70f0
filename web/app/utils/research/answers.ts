import { isRecord } from './types'

// The answer options and forms an agent attaches to a question, and the text each choice sends.

export type AnswerOption = {
  id?: string
  label: string
  description?: string
  value?: string
  prompt?: string
}

export interface AnswerForm {
  id?: string
  question: string
  mode?: string
  options: AnswerOption[]
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

export function answerOptionsOf(value: unknown): AnswerOption[] {
  if (!Array.isArray(value)) return []
  return value.filter(isRecord).map(option => ({
    ...(typeof option.id === 'string' ? { id: option.id } : {}),
    label: text(option.label) || text(option.value),
    description: text(option.description),
    value: text(option.value),
    prompt: text(option.prompt),
  }))
}

export function answerFormsOf(value: unknown): AnswerForm[] {
  if (!Array.isArray(value)) return []
  return value.filter(isRecord).map(form => ({
    ...(typeof form.id === 'string' ? { id: form.id } : {}),
    question: text(form.question),
    mode: text(form.mode),
    options: answerOptionsOf(form.options),
  }))
}

/** What choosing a single option sends: its prompt, else its value, trimmed. */
export function optionAnswer(option: AnswerOption): string {
  return (option.prompt ?? '').trim() || (option.value ?? '').trim()
}

/** One chosen option as a line: the label, ": " and the description. */
export function answerOptionLine(option: AnswerOption): string {
  return option.description ? `${option.label}: ${option.description}` : option.label
}

/** A form's answer: its question, a line break and the chosen options' lines in option order. */
export function formAnswer(form: AnswerForm, chosen: ReadonlySet<number>): string {
  const lines = form.options.filter((_, index) => chosen.has(index)).map(answerOptionLine)
  return lines.length === 0 ? '' : `${form.question}\n${lines.join('\n')}`
}
