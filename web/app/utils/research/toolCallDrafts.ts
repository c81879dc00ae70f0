import { isRecord } from './types'

// A half-edited approval form, kept in the tab's session storage so a reload does not lose it.

export type ReviewView = 'changes' | 'preview' | 'form' | 'json'

export interface ToolCallDraft {
  reviewView: ReviewView
  edited: string
  formPayload: Record<string, unknown>
  selected: string[]
}

type DraftStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>

const reviewViews: readonly string[] = ['changes', 'preview', 'form', 'json']

export function toolCallDraftKey(sessionId: string, toolCallId: string): string {
  return `research-tool-call-draft:${sessionId}:${toolCallId}`
}

function isToolCallDraft(value: unknown): value is ToolCallDraft {
  return isRecord(value)
    && typeof value.reviewView === 'string' && reviewViews.includes(value.reviewView)
    && typeof value.edited === 'string'
    && isRecord(value.formPayload)
    && Array.isArray(value.selected) && value.selected.every(id => typeof id === 'string')
}

export function readToolCallDraft(storage: DraftStorage | null | undefined, key: string): ToolCallDraft | null {
  try {
    const text = storage?.getItem(key)
    if (!text) return null
    const value: unknown = JSON.parse(text)
    return isToolCallDraft(value) ? value : null
  } catch {
    return null
  }
}

export function writeToolCallDraft(storage: DraftStorage | null | undefined, key: string, draft: ToolCallDraft): void {
  try {
    storage?.setItem(key, JSON.stringify(draft))
  } catch {
    // A full or blocked storage only costs the draft.
  }
}

export function removeToolCallDraft(storage: DraftStorage | null | undefined, key: string): void {
  try {
    storage?.removeItem(key)
  } catch {
    // Nothing to keep when the storage is unavailable.
  }
}

export const toolCallDraftHelpers = { toolCallDraftKey, readToolCallDraft, writeToolCallDraft, removeToolCallDraft }
