import { workspaceViewOf } from './workspace-views'

// How the workspace arrangement is kept in browser storage, and how a stored record is read back.

export const workspaceStorageKey = 'quorbital:workspace:v1'

export type LeftPanel = 'threads' | 'page' | 'kind'
export type RightPanel = 'assistant' | 'canvas' | 'start'
export type CanvasView = 'plan' | 'run' | 'diff' | 'doc'

export interface WorkspaceTab {
  key: string
  label: string
  icon: string
  /** The full address last visited for this tab. */
  path: string
  preview?: boolean
}

export interface WorkspaceRecord {
  leftPanel: LeftPanel | null
  rightPanel: RightPanel | null
  rightWidth: number
  railWidth: number
  developerMode: boolean
  /** Per "{profile id or unconfigured}:{project id}". */
  tabs: Record<string, WorkspaceTab[]>
  canvasView: CanvasView
  /** The team chosen last per profile id; null for the personal scope. */
  teamChoices: Record<string, string | null>
}

export const rightWidthBounds = { min: 260, max: 640, initial: 340 }
export const railWidthBounds = { min: 200, max: 420, initial: 256 }

const canvasViews: CanvasView[] = ['plan', 'run', 'diff', 'doc']
/** Tabs whose stored label is worth keeping: the others take their built-in label again. */
const labelledItems = new Set(['thread', 'step', 'review', 'kind'])

export function defaultWorkspaceRecord(): WorkspaceRecord {
  return {
    leftPanel: 'threads',
    rightPanel: null,
    rightWidth: rightWidthBounds.initial,
    railWidth: railWidthBounds.initial,
    developerMode: false,
    tabs: {},
    canvasView: 'plan',
    teamChoices: {},
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

export function clampWidth(value: number, bounds: { min: number, max: number }): number {
  return Math.min(bounds.max, Math.max(bounds.min, Math.round(value)))
}

function readWidth(value: unknown, bounds: { min: number, max: number, initial: number }): number {
  return typeof value === 'number' && Number.isFinite(value) ? clampWidth(value, bounds) : bounds.initial
}

function readLeftPanel(stored: Record<string, unknown>): LeftPanel | null {
  if (stored.leftPanel === null) return null
  if (stored.leftPanel === 'threads') return 'threads'
  if (!('leftPanel' in stored) && stored.railOpen === false) return null
  return 'threads'
}

function readRightPanel(value: unknown): RightPanel | null {
  return value === 'canvas' || value === 'start' ? value : null
}

/** A stored tab list rebuilt: views derived again from each path, repeated keys and unknown paths dropped. */
export function readTabList(value: unknown): WorkspaceTab[] {
  if (!Array.isArray(value)) return []
  const tabs: WorkspaceTab[] = []
  for (const entry of value) {
    if (!isRecord(entry) || typeof entry.path !== 'string') continue
    const view = workspaceViewOf(entry.path)
    if (!view || tabs.some(tab => tab.key === view.key)) continue
    const storedLabel = typeof entry.label === 'string' && entry.label.trim() ? entry.label : null
    const label = storedLabel && view.item && labelledItems.has(view.item) ? storedLabel : view.label
    tabs.push({ key: view.key, label, icon: view.icon, path: entry.path, ...(entry.preview === true ? { preview: true } : {}) })
  }
  return tabs
}

function readTabs(value: unknown): Record<string, WorkspaceTab[]> {
  if (!isRecord(value)) return {}
  const tabs: Record<string, WorkspaceTab[]> = {}
  for (const [key, list] of Object.entries(value)) {
    const rebuilt = readTabList(list)
    if (rebuilt.length > 0) tabs[key] = rebuilt
  }
  return tabs
}

function readTeamChoices(value: unknown): Record<string, string | null> {
  if (!isRecord(value)) return {}
  const choices: Record<string, string | null> = {}
  for (const [profileId, teamId] of Object.entries(value)) {
    if (teamId === null || (typeof teamId === 'string' && teamId)) choices[profileId] = teamId
  }
  return choices
}

/** Reads a stored record back; anything unreadable gives the defaults, field by field. */
export function readWorkspaceRecord(raw: string | null): WorkspaceRecord {
  let stored: unknown
  try {
    stored = raw === null ? null : JSON.parse(raw)
  } catch {
    stored = null
  }
  if (!isRecord(stored)) return defaultWorkspaceRecord()
  return {
    leftPanel: readLeftPanel(stored),
    rightPanel: readRightPanel(stored.rightPanel),
    rightWidth: readWidth(stored.rightWidth, rightWidthBounds),
    railWidth: readWidth(stored.railWidth, railWidthBounds),
    developerMode: typeof stored.developerMode === 'boolean' ? stored.developerMode : false,
    tabs: readTabs(stored.tabs),
    canvasView: canvasViews.includes(stored.canvasView as CanvasView) ? stored.canvasView as CanvasView : 'plan',
    teamChoices: readTeamChoices(stored.teamChoices),
  }
}

/** The left panel as it is kept: a page drawer as the panel open before it, a kind drawer as the threads. */
export function storedLeftPanel(open: LeftPanel | null, beforePage: LeftPanel | null): 'threads' | null {
  const panel = open === 'page' ? beforePage : open
  if (panel === null) return null
  return 'threads'
}

/** The record written for the current state. */
export function workspaceRecordToSave(record: WorkspaceRecord, panelBeforePage: LeftPanel | null): WorkspaceRecord {
  const tabs = Object.fromEntries(Object.entries(record.tabs).filter(([, list]) => list.length > 0))
  return { ...record, leftPanel: storedLeftPanel(record.leftPanel, panelBeforePage), tabs }
}
