// The skills and rules catalogue the service finds, as the interface reads it.

export interface SkillItem {
  id: string
  kind: 'skill' | 'rule'
  name: string
  title: string
  displayName?: string
  description?: string
  tool: string
  layer: 'built-in' | 'app' | 'home' | 'project'
  folder?: string
  file?: string
  status: string
  problem?: string
  sameAs?: string
  checksum?: string
  targets?: string[]
  steps?: string[]
  tools?: string[]
  patterns?: string[]
  size?: number
  writtenIn?: { thread: string, at: string }
}

export interface SkillsCatalog {
  items: SkillItem[]
  folders: Array<{ path: string, repository?: boolean }>
  trust?: Record<string, boolean>
  inEffect?: Record<string, string[]>
  home?: boolean
}

export interface SkillText { text: string, approved?: string }

export interface SkillToSave {
  name: string
  title: string
  description: string
  targets: string[]
  steps: string[]
  tools: string[]
  instructions: string
  folder?: string
  replace?: boolean
  acknowledged?: boolean
}

export interface SkillNameCheck { problem?: string, conflicts?: Array<{ projectId: string, project: string, file: string }> }

export type SkillAction =
  | { type: 'on' | 'off', id: string }
  | { type: 'approve', id: string }
  | { type: 'keep', id: string }
  | { type: 'trust', repository: string, trusted: boolean }
  | { type: 'home', allowed: boolean }

export const activeSkillStatuses = ['on', 'always', 'changed', 'kept']
export const waitingSkillStatuses = ['new', 'changed']
