import { ref, toValue, type MaybeRefOrGetter } from 'vue'
import { useDecisionsStore } from '../../stores/decisions'
import type { Decision } from '../../utils/decisions/decision-helpers'
import { noteTitleFromText } from '../../utils/note-title'
import { servicePath } from '../../utils/service-address'
import { serviceApi } from '../../utils/service-api'
import { createNeedsDialogue, needsListReply, type AnswerDecision, type DialogueReply } from '../../utils/voice/needs-dialogue'
import type { HeardPatterns } from '../../utils/voice/phrase-set'
import { phrasesFor, voicePhraseSets, type Pace } from '../../utils/voice/phrases'

// What the Live window understands without the service: saving a note, undoing it, listing what
// needs the user, and setting the thread's pace.

export interface LiveProject {
  id: string
  name: string
}

export interface CapturedNote {
  noteId: string
  project: LiveProject
}

export interface LiveIntentReply {
  reply: string
  /** Set when the dialog should listen for an answer, which this handler takes. */
  listen?: (text: string) => Promise<DialogueReply>
}

export interface LiveIntentOptions {
  enabled: MaybeRefOrGetter<boolean>
  project: MaybeRefOrGetter<LiveProject | null>
  language: MaybeRefOrGetter<string>
  sessionId: MaybeRefOrGetter<string | null>
}

const paceOrder: Pace[] = ['planning', 'act', 'auto']

function noteText(heard: string): string {
  const trimmed = heard.trim().replace(/\.+$/u, '').trim()
  return trimmed.charAt(0).toUpperCase() + trimmed.slice(1)
}

function firstMatch(text: string, pick: (heard: HeardPatterns) => RegExp): RegExpExecArray | null {
  for (const set of voicePhraseSets) {
    const match = pick(set.heard).exec(text)
    if (match) return match
  }
  return null
}

export function useLiveIntents(options: LiveIntentOptions) {
  const captured = ref<CapturedNote | null>(null)
  const decisions = useDecisionsStore()
  const answerDecision: AnswerDecision = (decision, option) => decisions.answer(decision, option)
  const phrases = () => phrasesFor(toValue(options.language))
  const api = () => serviceApi().api

  async function saveNote(text: string): Promise<LiveIntentReply> {
    const project = toValue(options.project)
    if (!project) return { reply: phrases().openProjectFirst }
    const saved = await api()<{ id: string }>('/knowledge', {
      method: 'POST',
      body: { projectId: project.id, title: noteTitleFromText(text), content: text, kind: 'idea', source: 'manual' },
    })
    captured.value = { noteId: String(saved.id), project }
    return { reply: phrases().savedTo(project.name) }
  }

  async function undo(): Promise<LiveIntentReply> {
    const note = captured.value
    if (!note) return { reply: phrases().nothingToUndo }
    await api()(servicePath`/knowledge/${note.noteId}`, { method: 'DELETE' })
    captured.value = null
    return { reply: phrases().removed }
  }

  async function listNeeds(): Promise<LiveIntentReply> {
    const answer = await api()<{ decisions?: Decision[] }>('/activity/decisions')
    const listed = Array.isArray(answer?.decisions) ? answer.decisions : []
    const language = toValue(options.language)
    const reply = needsListReply(listed, language)
    if (listed.length === 0) return { reply }
    return { reply, listen: createNeedsDialogue(listed, language, answerDecision) }
  }

  async function setPace(pace: Pace): Promise<LiveIntentReply> {
    const sessionId = toValue(options.sessionId)
    if (!sessionId) return { reply: phrases().startConversationFirst }
    await api()(servicePath`/chat/sessions/${sessionId}/action-mode`, { method: 'PATCH', body: { actionMode: pace } })
    return { reply: phrases().paceSet(phrases().paceNames[pace]) }
  }

  function intentOf(text: string): (() => Promise<LiveIntentReply>) | null {
    if (captured.value && firstMatch(text, heard => heard.undo)) return undo
    const note = firstMatch(text, heard => heard.note)
    if (note) return () => saveNote(noteText(note[1]!))
    if (firstMatch(text, heard => heard.needs)) return listNeeds
    const pace = paceOrder.find(candidate => firstMatch(text, heard => heard.paces[candidate]))
    return pace ? () => setPace(pace) : null
  }

  async function run(intent: () => Promise<LiveIntentReply>): Promise<LiveIntentReply> {
    try {
      return await intent()
    } catch {
      return { reply: phrases().didNotWork }
    }
  }

  /** The local answer to `text`, or null when the text is for the service. */
  async function handle(text: string): Promise<LiveIntentReply | null> {
    if (!toValue(options.enabled)) return null
    const intent = intentOf(text)
    return intent ? run(intent) : null
  }

  return { captured, handle, undo: () => run(undo) }
}
