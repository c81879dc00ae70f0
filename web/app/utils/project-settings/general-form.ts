import type { Project } from '../../stores/projects'
import { characterCount, projectDescriptionLimit, projectNameLimit, projectPurposeLimit } from '../projects/project-form'

// What the project is, as the General page edits it: the record's texts and its three tag lists.

export interface GeneralForm {
  name: string
  purpose: string
  description: string
  gitUrl: string
  domains: string[]
  capabilities: string[]
  technologies: string[]
}

const texts = (value: unknown) => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [])
const text = (value: unknown) => (typeof value === 'string' ? value : '')

export function generalFormOf(project: Project | null): GeneralForm {
  return {
    name: text(project?.name),
    purpose: text(project?.purpose),
    description: text(project?.description),
    gitUrl: text(project?.gitUrl),
    domains: texts(project?.domains),
    capabilities: texts(project?.capabilities),
    technologies: texts(project?.technologies),
  }
}

/** The first rule the form breaks, as a catalogue key, checked in the order the page shows them; empty when none. */
export function generalFormRefusal(form: GeneralForm): string {
  if (!form.name.trim()) return 'projectSettings.general.rules.nameRequired'
  if (characterCount(form.name.trim()) > projectNameLimit) return 'projectSettings.general.rules.nameTooLong'
  if (!form.purpose.trim()) return 'projectSettings.general.rules.purposeRequired'
  if (characterCount(form.purpose.trim()) > projectPurposeLimit) return 'projectSettings.general.rules.purposeTooLong'
  if (characterCount(form.description.trim()) > projectDescriptionLimit) return 'projectSettings.general.rules.descriptionTooLong'
  return ''
}

/** The update a save sends: trimmed texts, the repository address only when there is one, and the lists. */
export function generalFormPatch(form: GeneralForm): Partial<Project> {
  return {
    name: form.name.trim(),
    purpose: form.purpose.trim(),
    description: form.description.trim(),
    ...(form.gitUrl.trim() ? { gitUrl: form.gitUrl.trim() } : {}),
    domains: [...form.domains],
    capabilities: [...form.capabilities],
    technologies: [...form.technologies],
  }
}

/** A tag list with one more entry: the text trimmed and without a trailing comma, unless empty or already listed in any letter case. */
export function withTag(list: readonly string[], typed: string): string[] {
  const tag = typed.trim().replace(/,+$/, '').trim()
  if (!tag || list.some(entry => entry.toLocaleLowerCase() === tag.toLocaleLowerCase())) return [...list]
  return [...list, tag]
}
