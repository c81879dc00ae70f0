import type { Translator } from './execution-state'

// How far a conversation may go on its own.

export type Pace = 'planning' | 'act' | 'auto'

const paces: Pace[] = ['planning', 'act', 'auto']

export function paceOptions(t: Translator): Array<{ value: Pace, label: string, hint: string }> {
  return paces.map(value => ({ value, label: t(`workspace.pace.${value}.label`), hint: t(`workspace.pace.${value}.hint`) }))
}

export function paceLabel(pace: unknown, t: Translator): string | undefined {
  return paces.includes(pace as Pace) ? t(`workspace.pace.${pace as Pace}.label`) : undefined
}
