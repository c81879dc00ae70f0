import type { FolderInspection, Project } from '../../stores/projects'

// The state of the project form, its checks and how a folder's inspection fills it.

export interface ProjectFormState {
  id: string
  gitUrl: string
  directory: string
  name: string
  description: string
  purpose: string
  domains: string[]
  capabilities: string[]
  technologies: string[]
}

export type TagField = 'domains' | 'capabilities' | 'technologies'
export type ProjectFormField = 'name' | 'purpose' | 'description'

export const projectNameLimit = 200
export const projectPurposeLimit = 500
export const projectDescriptionLimit = 1000
const purposeCutAt = 497

const texts = (value: unknown) => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [])

export function projectFormOf(project?: Project | null): ProjectFormState {
  return {
    id: project?.id ?? '',
    gitUrl: String(project?.gitUrl ?? ''),
    directory: String(project?.directory ?? ''),
    name: String(project?.name ?? ''),
    description: String(project?.description ?? ''),
    purpose: String(project?.purpose ?? ''),
    domains: texts(project?.domains),
    capabilities: texts(project?.capabilities),
    technologies: texts(project?.technologies),
  }
}

/** Characters as a reader counts them: code points, so an emoji counts once. */
export const characterCount = (text: string) => [...text].length

/** Adds the entries the list does not hold yet, keeping the existing order first. */
export function mergeTags(list: readonly string[], added: readonly string[]): string[] {
  const merged = [...list]
  for (const tag of added) if (!merged.includes(tag)) merged.push(tag)
  return merged
}

/** A trimmed tag added unless empty or already listed. */
export function addTag(list: readonly string[], input: string): string[] {
  const tag = input.trim()
  return !tag || list.includes(tag) ? [...list] : [...list, tag]
}

/**
 * The first sentence of a description, as a purpose: cut after its first 497 characters with
 * "..." when it is longer than 500. Characters are code points, so no emoji is split in half.
 */
export function purposeFromDescription(description: string): string {
  const sentence = description.trim().split(/(?<=[.!?])\s/u)[0] ?? ''
  const characters = [...sentence]
  return characters.length > projectPurposeLimit ? `${characters.slice(0, purposeCutAt).join('')}...` : sentence
}

/** The form after an inspection of its folder. */
export function mergeInspection(form: ProjectFormState, result: FolderInspection): ProjectFormState {
  const next = { ...form }
  if (typeof result.directory === 'string' && result.directory) next.directory = result.directory
  if (!next.name.trim() && typeof result.name === 'string') next.name = result.name
  const description = typeof result.description === 'string' ? result.description : ''
  if (description) next.description = description
  next.technologies = mergeTags(form.technologies, texts(result.technologies))
  next.domains = mergeTags(form.domains, texts(result.domains))
  next.capabilities = mergeTags(form.capabilities, texts(result.capabilities))
  if (!form.purpose.trim() && description) next.purpose = purposeFromDescription(description)
  return next
}

/** The first problem of each field, in the order they are checked; empty when the form is fine. */
export function projectFormErrors(form: ProjectFormState): Partial<Record<ProjectFormField, string>> {
  const errors: Partial<Record<ProjectFormField, string>> = {}
  if (!form.name.trim()) errors.name = 'projects.form.nameRequired'
  else if (characterCount(form.name) > projectNameLimit) errors.name = 'projects.form.nameTooLong'
  if (!form.purpose.trim()) errors.purpose = 'projects.form.purposeRequired'
  else if (characterCount(form.purpose) > projectPurposeLimit) errors.purpose = 'projects.form.purposeTooLong'
  if (characterCount(form.description) > projectDescriptionLimit) errors.description = 'projects.form.descriptionTooLong'
  return errors
}

/** The quick dialog counts the trimmed name; the form counts it as typed. */
export const quickNameTooLong = (name: string) => characterCount(name.trim()) > projectNameLimit

/** What saving the form sends. Creating adds the folder; editing adds it only when it changed. */
export function projectFormBody(form: ProjectFormState, stored?: Project | null): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: form.name.trim(),
    description: form.description.trim(),
    purpose: form.purpose.trim(),
    capabilities: [...form.capabilities],
    technologies: [...form.technologies],
    domains: [...form.domains],
  }
  if (form.gitUrl.trim()) body.gitUrl = form.gitUrl.trim()
  if (!stored) body.directory = form.directory.trim()
  else if (form.directory.trim() !== String(stored.directory ?? '')) body.directory = form.directory.trim()
  return body
}
