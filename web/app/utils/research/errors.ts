// The sentences a thread shows when something fails, and the error that says a load lost its thread.

/** A load whose thread, project, team or profile is no longer the open one; never shown. */
export class ResearchContextChangedError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'ResearchContextChangedError'
  }
}

export function isResearchContextChangedError(error: unknown): error is ResearchContextChangedError {
  return error instanceof ResearchContextChangedError
}

export const researchFailures = {
  messagesRefresh: 'Unable to refresh research messages',
  eventsRefresh: 'Unable to refresh research events',
  olderMessages: 'Unable to load older research messages',
  messagePagingStalled: 'Research session history pagination did not make progress',
  eventPagingStalled: 'Research event history pagination did not make progress',
  open: 'Unable to load project research',
  notAccepted: 'Research request was not accepted',
  response: 'Research response failed',
  stop: 'Unable to stop research agent',
  delete: 'Unable to delete research message',
} as const

export const researchStatusSentences = {
  starting: 'Starting research…',
  working: 'Research agent is working',
  failed: 'Research failed',
  stopped: 'Research stopped',
  complete: 'Research complete',
  stopping: 'Stopping research…',
} as const
