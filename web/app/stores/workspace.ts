import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { useServiceAuth } from '../composables/useServiceAuth'
import { hasSharedState } from '../utils/shared-state'
import { activeProfileKey } from '../utils/profile-scoped-state'
import {
  clampWidth, defaultWorkspaceRecord, railWidthBounds, readWorkspaceRecord, rightWidthBounds, workspaceRecordToSave,
  workspaceStorageKey, type CanvasView, type LeftPanel, type RightPanel, type WorkspaceRecord, type WorkspaceTab,
} from '../utils/workspace-storage'
import { isPreviewPath, workspaceViewOf } from '../utils/workspace-views'

export { isPreviewPath, projectIdOfPath, tabLabelKey, threadIdOfPath, workspaceViewOf } from '../utils/workspace-views'
export type { WorkspaceView } from '../utils/workspace-views'
export type { CanvasView, LeftPanel, RightPanel, WorkspaceTab } from '../utils/workspace-storage'

export interface KindDrawer {
  kind: string
  view: string
}

/** What turns a tab into another one, for example a new thread that just got its id. */
export interface TabReplacement {
  key?: string
  path?: string
  icon?: string
  preview?: boolean
}

function readStored(): WorkspaceRecord {
  try {
    return readWorkspaceRecord(window.localStorage.getItem(workspaceStorageKey))
  } catch {
    return defaultWorkspaceRecord()
  }
}

function writeStored(record: WorkspaceRecord): void {
  try {
    window.localStorage.setItem(workspaceStorageKey, JSON.stringify(record))
  } catch {
    // A full or refused storage keeps the arrangement for this window only.
  }
}

export const useWorkspaceStore = defineStore('workspace', () => {
  const initial = typeof window === 'undefined' ? defaultWorkspaceRecord() : readStored()
  const leftPanel = ref<LeftPanel | null>(initial.leftPanel)
  const rightPanel = ref<RightPanel | null>(initial.rightPanel)
  const rightWidth = ref(initial.rightWidth)
  const railWidth = ref(initial.railWidth)
  const developerMode = ref(initial.developerMode)
  const canvasView = ref<CanvasView>(initial.canvasView)
  const tabs = ref<Record<string, WorkspaceTab[]>>(initial.tabs)
  const teamChoices = ref<Record<string, string | null>>(initial.teamChoices)
  const kindDrawer = ref<KindDrawer | null>(null)
  const pageDrawer = ref<string | null>(null)
  const profileKey = activeProfileKey()
  let lastLeftPanel: LeftPanel = initial.leftPanel ?? 'threads'
  let panelBeforePage: LeftPanel | null = null
  /** Labels given to tabs before they existed, per tab list and key; kept for this window only. */
  const pendingLabels = new Map<string, Map<string, string>>()

  function snapshot(): WorkspaceRecord {
    return {
      leftPanel: leftPanel.value,
      rightPanel: rightPanel.value,
      rightWidth: rightWidth.value,
      railWidth: railWidth.value,
      developerMode: developerMode.value,
      tabs: tabs.value,
      canvasView: canvasView.value,
      teamChoices: teamChoices.value,
    }
  }

  if (typeof window !== 'undefined') {
    watch(snapshot, record => writeStored(workspaceRecordToSave(record, panelBeforePage)), { deep: true, flush: 'sync' })
  }

  function toggleLeft(panel: LeftPanel): void {
    leftPanel.value = leftPanel.value === panel ? null : panel
    lastLeftPanel = panel
  }

  function toggleKindDrawer(kind: string, view: string): void {
    const shown = leftPanel.value === 'kind' && kindDrawer.value?.kind === kind && kindDrawer.value.view === view
    if (shown) {
      leftPanel.value = null
      return
    }
    kindDrawer.value = { kind, view }
    leftPanel.value = 'kind'
    lastLeftPanel = 'kind'
  }

  function toggleRight(panel: RightPanel): void {
    rightPanel.value = rightPanel.value === panel ? null : panel
  }

  function setRightWidth(pixels: number): void {
    if (Number.isFinite(pixels)) rightWidth.value = clampWidth(pixels, rightWidthBounds)
  }

  function setRailWidth(pixels: number): void {
    if (Number.isFinite(pixels)) railWidth.value = clampWidth(pixels, railWidthBounds)
  }

  function toggleRail(): void {
    if (leftPanel.value) {
      lastLeftPanel = leftPanel.value
      leftPanel.value = null
      return
    }
    const gone = (lastLeftPanel === 'page' && !pageDrawer.value) || (lastLeftPanel === 'kind' && !kindDrawer.value)
    leftPanel.value = gone ? 'threads' : lastLeftPanel
  }

  function listKey(projectId: string): string {
    return `${profileKey()}:${projectId}`
  }

  function tabsFor(projectId: string): WorkspaceTab[] {
    return tabs.value[listKey(projectId)] ?? []
  }

  function setList(projectId: string, list: WorkspaceTab[]): void {
    const key = listKey(projectId)
    if (list.length > 0) tabs.value[key] = list
    else delete tabs.value[key]
  }

  function takePendingLabel(projectId: string, key: string): string | undefined {
    const labels = pendingLabels.get(listKey(projectId))
    const label = labels?.get(key)
    labels?.delete(key)
    return label
  }

  function visit(projectId: string, address: string): WorkspaceTab | null {
    const view = workspaceViewOf(address)
    if (!view) return null
    const preview = view.item === 'note' && isPreviewPath(address)
    const list = tabsFor(projectId).slice()
    const existing = list.find(tab => tab.key === view.key)
    if (existing) {
      existing.path = address
      if (existing.preview && preview) existing.preview = true
      else delete existing.preview
      setList(projectId, list)
      return existing
    }
    const tab: WorkspaceTab = {
      key: view.key, label: takePendingLabel(projectId, view.key) ?? view.label, icon: view.icon, path: address,
      ...(preview ? { preview: true } : {}),
    }
    const previewIndex = preview ? list.findIndex(candidate => candidate.preview) : -1
    if (previewIndex >= 0) list.splice(previewIndex, 1, tab)
    else list.push(tab)
    setList(projectId, list)
    return tab
  }

  function close(projectId: string, key: string, currentKey?: string | null): WorkspaceTab | null {
    const list = tabsFor(projectId)
    const index = list.findIndex(tab => tab.key === key)
    if (index < 0) return null
    const remaining = list.filter(tab => tab.key !== key)
    setList(projectId, remaining)
    if (key !== currentKey) return null
    return remaining[Math.max(0, index - 1)] ?? null
  }

  function renameTab(projectId: string, key: string, label: string, replacement?: TabReplacement): void {
    const trimmed = label.trim()
    const list = tabsFor(projectId).slice()
    const tab = list.find(candidate => candidate.key === key)
    if (!tab) {
      if (!trimmed || replacement) return
      const labelsKey = listKey(projectId)
      if (!pendingLabels.has(labelsKey)) pendingLabels.set(labelsKey, new Map())
      pendingLabels.get(labelsKey)!.set(key, trimmed)
      return
    }
    const kept = replacement?.key && replacement.key !== key
      ? list.filter(candidate => candidate.key !== replacement.key)
      : list
    if (trimmed) tab.label = trimmed
    if (replacement) Object.assign(tab, replacement)
    setList(projectId, kept)
  }

  function offerPageDrawer(key: string): void {
    if (leftPanel.value !== 'page') panelBeforePage = leftPanel.value
    pageDrawer.value = key
    leftPanel.value = 'page'
    lastLeftPanel = 'page'
  }

  function withdrawPageDrawer(key: string): void {
    if (pageDrawer.value !== key) return
    pageDrawer.value = null
    if (leftPanel.value === 'page') leftPanel.value = panelBeforePage
    if (lastLeftPanel === 'page') lastLeftPanel = panelBeforePage ?? 'threads'
    panelBeforePage = null
  }

  /** The team last chosen on a profile: a team id, null for personal, undefined when never chosen. */
  function teamChoiceFor(profileId: string): string | null | undefined {
    return teamChoices.value[profileId]
  }

  function rememberTeamChoice(profileId: string, teamId: string | null): void {
    teamChoices.value[profileId] = teamId || null
  }

  /**
   * A profile that signs in again (its session, and with it its team, was ended) is put back in the
   * team chosen last on it; a profile never set to a team stays personal.
   */
  function followTeamChoices(): void {
    const auth = useServiceAuth()
    const restorable = computed(() => {
      const context = auth.profileContexts.activeContext.value
      if (!context || context.authorizationState !== 'approved' || context.activeTeamId) return null
      const remembered = teamChoices.value[context.profileId]
      return remembered && context.teams.some(team => team.id === remembered) ? remembered : null
    })
    watch(restorable, (teamId) => {
      if (teamId) auth.setActiveTeam(teamId)
    }, { immediate: true })
  }

  if (typeof window !== 'undefined' && hasSharedState()) followTeamChoices()

  const railOpen = computed(() => leftPanel.value !== null)

  return {
    leftPanel, rightPanel, rightWidth, railWidth, developerMode, canvasView, tabs, kindDrawer, pageDrawer, teamChoices, railOpen,
    toggleLeft, toggleKindDrawer, toggleRight, setRightWidth, setRailWidth, toggleRail,
    tabsFor, visit, close, renameTab, offerPageDrawer, withdrawPageDrawer, teamChoiceFor, rememberTeamChoice,
  }
})
