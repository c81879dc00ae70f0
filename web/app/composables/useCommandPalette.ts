import { computed, ref, shallowRef, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { invoke, isDesktopShell, rejectionSentence } from '../../shell/bridge'
import { useKnowledgeStore } from '../stores/knowledge'
import { useNavigationStore } from '../stores/navigation'
import { useNoteKindsStore } from '../stores/note-kinds'
import { useProjectsStore } from '../stores/projects'
import { useServiceActivityStore } from '../stores/service-activity'
import { useWorkspaceStore } from '../stores/workspace'
import { buildPaletteGroups, type PaletteChoice, type PaletteDraft, type PaletteGroup, type PaletteNote } from '../utils/command-palette/groups'
import { parsePaletteQuery, searchTextOf } from '../utils/command-palette/query'
import { createPaletteSearch } from '../utils/command-palette/service-search'
import { reportUiDiagnostic } from '../utils/ui-diagnostics'
import { workspacePaths } from '../utils/workspace-paths'
import { useCommandPaletteOpen } from './useCommandPaletteOpen'
import { useConversationDrawerMounted } from './useConversationDrawerHost'
import { useResearchDialogOpener } from './useResearchDialogController'
import { useServiceAuth } from './useServiceAuth'
import { useServiceProfileRegistry } from './useServiceProfileRegistry'

const projectsBase = (projectId: string) => `/projects/${encodeURIComponent(projectId)}`

/** The palette's query, groups and choices; searching runs while the palette is open. */
export function useCommandPalette() {
  const { t } = useI18n()
  const open = useCommandPaletteOpen()
  const registry = useServiceProfileRegistry()
  const auth = useServiceAuth()
  const activity = useServiceActivityStore()
  const navigation = useNavigationStore()
  const projects = useProjectsStore()
  const workspace = useWorkspaceStore()
  const drawerMounted = useConversationDrawerMounted()
  const toast = useToast()

  const searchTerm = ref('')
  const drafts = ref<PaletteDraft[]>([])
  const query = computed(() => parsePaletteQuery(searchTerm.value))
  const project = computed(() => {
    const id = navigation.currentProject
    if (!id) return null
    return { id, name: projects.projects.find(candidate => candidate.id === id)?.name ?? '' }
  })
  const readyServices = computed(() => registry.profiles.value
    .filter(profile => activity.services[profile.id]?.status === 'ready')
    .map(profile => ({ profileId: profile.id, serviceName: profile.name })))

  const search = createPaletteSearch({
    services: () => readyServices.value,
    request: (profileId, path) => auth.apiForProfile(profileId)(path),
    report: error => reportUiDiagnostic('browser', error, { operation: 'command_palette_search' }),
  })

  // The current project's kinds and notes, read each time the palette opens: its notes that pass a
  // typed field filter come first, and the filter opens Ideas.
  const kindsStore = useNoteKindsStore()
  const knowledge = useKnowledgeStore()
  const projectNotes = shallowRef<PaletteNote[]>([])
  watch([open, () => project.value?.id], async ([isOpen, id]) => {
    projectNotes.value = []
    if (!isOpen || !id) return
    try {
      const [notes] = await Promise.all([knowledge.fetchAllEntries(id), kindsStore.load(id)])
      if (open.value && project.value?.id === id) projectNotes.value = notes
    } catch (error) {
      reportUiDiagnostic('browser', error, { operation: 'command_palette_notes' })
    }
  }, { immediate: true })

  const groups = computed<PaletteGroup[]>(() => buildPaletteGroups({
    query: query.value,
    project: project.value,
    kinds: project.value ? kindsStore.kindsFor(project.value.id) : [],
    notes: projectNotes.value,
    results: search.results.value,
    activity: activity.items,
    drafts: drafts.value,
    activeProfileId: registry.activeProfile.value?.id ?? null,
    connectedServices: Object.values(activity.services).filter(service => service.status === 'ready').length,
    desktop: isDesktopShell(),
    t,
  }))

  // A service that becomes ready while a text is shown is searched too.
  watch([() => searchTextOf(query.value), () => readyServices.value.map(service => service.profileId).join('\n')], ([text]) => search.schedule(text))

  async function loadDrafts(): Promise<void> {
    try {
      drafts.value = (await projects.getDraftResearchSessions()).map(session => ({ id: session.id, title: session.title }))
    } catch {
      drafts.value = []
    }
  }

  let release: (() => void) | null = null
  watch(open, (isOpen) => {
    if (isOpen) {
      release = activity.acquire()
      void loadDrafts()
      return
    }
    release?.()
    release = null
    search.stop()
    searchTerm.value = ''
  }, { immediate: true })

  async function switchTo(profileId: string | undefined): Promise<boolean> {
    if (!profileId || profileId === registry.activeProfile.value?.id) return true
    try {
      await auth.activateServiceProfile(profileId)
      return true
    } catch (failure) {
      toast.add({ title: t('services.switchFailed'), description: rejectionSentence(failure, t('services.switchFailed')), color: 'error' })
      return false
    }
  }

  function openConversation(projectId: string | null, sessionId: string | null, question?: string): void {
    if (drawerMounted.value) {
      useResearchDialogOpener(() => projectId).open(sessionId, question)
      return
    }
    const base = projectId ? `${projectsBase(projectId)}/threads` : '/threads'
    const path = `${base}/${encodeURIComponent(sessionId ?? 'new')}`
    void navigateTo(question ? { path, query: { q: question } } : path)
  }

  async function chooseConversation(choice: Extract<PaletteChoice, { kind: 'conversation' }>): Promise<void> {
    const active = choice.profileId === registry.activeProfile.value?.id
    if (!active) {
      if (!await switchTo(choice.profileId)) return
      openConversation(choice.projectId, choice.sessionId)
      return
    }
    if (choice.projectId && drawerMounted.value && choice.projectId !== navigation.currentProject) {
      await navigateTo(workspacePaths.placePath(choice.projectId, 'progress'))
    }
    openConversation(choice.projectId, choice.sessionId)
  }

  function runAction(action: Extract<PaletteChoice, { kind: 'action' }>['action'], text: string): void {
    const id = project.value?.id
    switch (action) {
      case 'new-thread':
        openConversation(id ?? null, null, text || undefined)
        return
      case 'open-work': if (id) void navigateTo(workspacePaths.workPath(id)); return
      case 'move-project': if (id) void navigateTo(`${projectsBase(id)}/config/storage?move=1`); return
      case 'back-up-project': if (id) void navigateTo(`${projectsBase(id)}/config/storage?backup=1`); return
      case 'new-note': if (id) void navigateTo(workspacePaths.notePath(id, 'new')); return
      case 'talk-live': void invoke('live_talk').catch(() => {}); return
      case 'toggle-rail': workspace.toggleRail(); return
      case 'toggle-assistant': workspace.toggleRight('assistant'); return
      case 'restore-project': void navigateTo('/projects?restore=1'); return
      case 'receive-project': void navigateTo('/projects?receive=1'); return
      case 'shortcuts': searchTerm.value = '?'
    }
  }

  /** Carries out a choice; every choice but the shortcut table closes the palette. */
  async function choose(choice: PaletteChoice): Promise<void> {
    if (choice.kind === 'none') return
    const text = query.value.text
    if (choice.kind === 'action' && choice.action === 'shortcuts') {
      runAction('shortcuts', text)
      return
    }
    open.value = false
    if (choice.kind === 'action') {
      runAction(choice.action, text)
      return
    }
    if (choice.kind === 'conversation') {
      await chooseConversation(choice)
      return
    }
    if (!await switchTo(choice.profileId)) return
    await navigateTo(choice.path)
  }

  return { open, searchTerm, query, groups, searching: search.searching, notSearched: search.notSearched, choose }
}
