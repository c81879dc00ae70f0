import { servicePath } from '../service-address'
import { serviceApi } from '../service-api'
import { isRecord, type ResearchMessage } from './types'

export type CreationKind = 'specification' | 'milestone' | 'project'

// The plan items an agent proposes in a message (a specification, milestones) and their creation.

export interface SpecificationProposal {
  kind: string
  title: string
  description: string
  content: {
    overview: string
    objectives: string[]
    scope: { included: string[], excluded: string[] }
    functionalRequirements: string[]
    technicalRequirements: string[]
    uxConstraints: string[]
    constraints: string[]
    risks: string[]
    timeline: string[]
  }
}

export interface MilestoneProposal {
  title: string
  description: string
  specificationId: string | null
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')
const lines = (value: unknown) => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [])

/** An edit of a list field: one trimmed, non-empty entry per line. */
export function linesOf(edited: string): string[] {
  return edited.split('\n').map(line => line.trim()).filter(Boolean)
}

/** Whether a message carries anything its proposals block could show: a project, a specification, milestones or changes. */
export function hasProposals(message: ResearchMessage): boolean {
  if (isRecord(message.createProjectSuggestion)) return true
  if (Array.isArray(message.changes) && message.changes.length > 0) return true
  const suggestions = isRecord(message.suggestions) ? message.suggestions : null
  return !!suggestions && (isRecord(suggestions.specification) || Array.isArray(suggestions.milestones))
}

export function specificationProposalOf(message: ResearchMessage): SpecificationProposal | null {
  const suggestions = isRecord(message.suggestions) ? message.suggestions : null
  const proposal = suggestions && isRecord(suggestions.specification) ? suggestions.specification : null
  if (!proposal) return null
  const content = isRecord(proposal.content) ? proposal.content : {}
  const scope = isRecord(content.scope) ? content.scope : {}
  return {
    kind: text(proposal.kind) || 'general',
    title: text(proposal.title),
    description: text(proposal.description),
    content: {
      overview: text(content.overview),
      objectives: lines(content.objectives),
      scope: { included: lines(scope.included), excluded: lines(scope.excluded) },
      functionalRequirements: lines(content.functionalRequirements),
      technicalRequirements: lines(content.technicalRequirements),
      uxConstraints: lines(content.uxConstraints),
      constraints: lines(content.constraints),
      risks: lines(content.risks),
      timeline: lines(content.timeline),
    },
  }
}

export function milestoneProposalsOf(message: ResearchMessage): MilestoneProposal[] {
  const suggestions = isRecord(message.suggestions) ? message.suggestions : null
  if (!suggestions || !Array.isArray(suggestions.milestones)) return []
  return suggestions.milestones.filter(isRecord).map(entry => ({
    title: text(entry.title), description: text(entry.description), specificationId: text(entry.specificationId) || null,
  }))
}

export function targetOf(message: ResearchMessage): { kind: string, id: string | null } {
  const target = isRecord(message.target) ? message.target : {}
  return { kind: text(target.kind) || 'project', id: text(target.id) || null }
}

/** The message with its suggestions replaced (a field set to undefined is removed). */
export function withSuggestions(message: ResearchMessage, changes: Record<string, unknown>): ResearchMessage {
  const suggestions = { ...(isRecord(message.suggestions) ? message.suggestions : {}), ...changes }
  for (const [key, value] of Object.entries(changes)) if (value === undefined) delete suggestions[key]
  return { ...message, suggestions }
}

export function appendLine(message: ResearchMessage, line: string): ResearchMessage {
  return { ...message, content: message.content ? `${message.content}\n\n${line}` : line }
}

export async function createSpecification(projectId: string, proposal: SpecificationProposal): Promise<{ id: string }> {
  const body = {
    kind: proposal.kind || 'general',
    title: proposal.title.trim() || 'Research specification',
    description: proposal.description,
    content: proposal.content,
    status: 'draft',
  }
  return serviceApi().api<{ id: string }>(servicePath`/projects/${projectId}/specifications`, { method: 'POST', body })
}

export async function createMilestone(projectId: string, proposal: MilestoneProposal, message: ResearchMessage): Promise<{ id: string }> {
  const target = targetOf(message)
  const body = {
    title: proposal.title.trim(),
    description: proposal.description.trim(),
    specificationId: proposal.specificationId ?? (target.kind === 'specification' ? target.id : null),
  }
  return serviceApi().api<{ id: string }>(servicePath`/projects/${projectId}/milestones`, { method: 'POST', body })
}

export interface ProjectProposal {
  name: string
  purpose: string
  description: string
  directory: string
  gitUrl: string
  domains: string
  capabilities: string
  technologies: string
}

const projectListFields = ['domains', 'capabilities', 'technologies'] as const

export function projectProposalOf(message: ResearchMessage): ProjectProposal | null {
  const proposal = isRecord(message.createProjectSuggestion) ? message.createProjectSuggestion : null
  if (!proposal) return null
  const listText = (value: unknown) => (Array.isArray(value) ? lines(value).join(', ') : text(value))
  return {
    name: text(proposal.name),
    purpose: text(proposal.purpose),
    description: text(proposal.description),
    directory: text(proposal.directory),
    gitUrl: text(proposal.gitUrl),
    domains: listText(proposal.domains),
    capabilities: listText(proposal.capabilities),
    technologies: listText(proposal.technologies),
  }
}

/** The list fields are shown comma-joined; what the field holds then is split back at commas. */
export function commaList(value: string): string[] {
  return value.split(',').map(entry => entry.trim()).filter(Boolean)
}

/** The new project: trimmed fields with the panel's directory and repository, and the Part's fallbacks. */
export function projectCreationBody(proposal: ProjectProposal, panel: { directory?: string, gitUrl?: string },
  sessionId: string | null, messageId: string | null): Record<string, unknown> {
  const name = proposal.name.trim() || 'Cloned project'
  const description = proposal.description.trim()
  const body: Record<string, unknown> = {
    name,
    description,
    purpose: proposal.purpose.trim() || description || proposal.name.trim() || 'Project created from the inspected repository',
    directory: proposal.directory.trim() || panel.directory || '',
    gitUrl: proposal.gitUrl.trim() || panel.gitUrl || '',
  }
  for (const field of projectListFields) body[field] = commaList(proposal[field])
  if (sessionId) body.sessionId = sessionId
  if (messageId) body.sourceMessageId = messageId
  return body
}

export function createProject(body: Record<string, unknown>): Promise<{ id: string, name?: string }> {
  return serviceApi().api<{ id: string, name?: string }>('/projects', { method: 'POST', body })
}
