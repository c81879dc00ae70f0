// A thread panel of a window signed in to the real reference service, in the demo user's personal
// scope, where a session without a team sees its records and events.
import { effectScope, ref, type EffectScope, type Ref } from 'vue'
import { useResearchThreadPanel, type ResearchThreadPanelOptions } from '../../app/composables/research/useResearchThreadPanel'
import { useServiceEventStream } from '../../app/composables/useServiceEventStream'
import { stopServiceEventStream } from '../../app/utils/realtime/main-channel'
import {
  closeWindow, emitEvent, eventually, localProfile, openWindow, remoteProfile, signInActive, type ReferenceService,
} from '../realtime/harness'

export { eventually, emitEvent }
export { remoteProfileId, storeSession } from '../realtime/harness'

export const soloProject = 'project-solo'

export interface OpenedPanel {
  panel: ReturnType<typeof useResearchThreadPanel>
  requested: Ref<string | null>
  question: Ref<string>
  tones: { count: number }
  close(): void
}

let scopes: EffectScope[] = []

/** Seeds a personal project and threads; answers the thread ids. */
export async function seedThreads(service: ReferenceService, threads: Array<Record<string, unknown>>): Promise<string[]> {
  const seeded = await service.fixture('seed', { projects: [{ id: soloProject, name: 'Solo' }], threads })
  return seeded.threads
}

/** Opens a signed-in window with one panel; the channel is connected when it answers. */
export async function openPanel(
  service: ReferenceService,
  { sessionId = null, projectId = soloProject, withRemoteProfile = false, ...extra }:
  { sessionId?: string | null, projectId?: string | null, withRemoteProfile?: boolean } & Partial<ResearchThreadPanelOptions> = {},
): Promise<OpenedPanel> {
  openWindow(withRemoteProfile ? [localProfile(service), remoteProfile(service)] : [localProfile(service)])
  const requested = ref<string | null>(sessionId)
  const question = ref('')
  const tones = { count: 0 }
  const scope = effectScope()
  scopes.push(scope)
  const panel = scope.run(() => useResearchThreadPanel({
    projectId,
    project: projectId ? { id: projectId, name: 'Solo', directory: '/work/solo', gitUrl: '', technologies: ['ts'] } : null,
    requestedSessionId: requested,
    initialQuestion: question,
    playTone: () => { tones.count += 1 },
    ...extra,
  }))!
  await signInActive(service)
  const stream = scope.run(() => useServiceEventStream())!
  await eventually(() => stream.isConnected.value, 'the channel to connect')
  return { panel, requested, question, tones, close: () => scope.stop() }
}

export function closePanels(): void {
  for (const scope of scopes) scope.stop()
  scopes = []
  stopServiceEventStream()
  closeWindow()
}

export function storedMessage(sessionId: string, id: string, role: string, content: string, timestamp = new Date().toISOString()) {
  return { id, sessionId, role, content, timestamp, attachments: [] }
}

/** Emits a thread event to the demo user's personal scope. */
export function emitThreadEvent(service: ReferenceService, type: string, sessionId: string, data: Record<string, unknown>, projectId = soloProject) {
  return emitEvent(service, type, { sessionId, ...data }, { scope: { sessionId, ...(projectId ? { projectId } : {}) } })
}

export const sleep = (ms: number) => new Promise(resolve => setTimeout(resolve, ms))
