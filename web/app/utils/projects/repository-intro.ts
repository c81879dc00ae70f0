// The pending introduction of a project's folder: a marker in browser storage, and what the
// agent can be asked to do with code that is already there.

export const repositoryIntroKeyPrefix = 'quorbital:repository-intro:v1:'

export type RepositoryIntroChoiceId = 'review' | 'gaps' | 'notes'

export interface RepositoryIntroChoice {
  id: RepositoryIntroChoiceId
  labelKey: string
  prompt: string
}

const proposeOnly = 'Propose only; change nothing without me.'
const connected = 'The project folder was just connected and it has code.'

// The prompts start a planning thread; the agent reads them in English.
export const repositoryIntroChoices: readonly RepositoryIntroChoice[] = [
  {
    id: 'review',
    labelKey: 'projects.intro.review',
    prompt: `${connected} Review it: what it does, its stack and how it is structured. Propose a note of kind document titled "What this is" that describes it, and suggest what to do next. ${proposeOnly}`,
  },
  {
    id: 'gaps',
    labelKey: 'projects.intro.gaps',
    prompt: `${connected} Compare the code with the project's notes and plan. List the contradictions and gaps between them, each with where it is in the code and in the notes or plan, and propose how to resolve each. ${proposeOnly}`,
  },
  {
    id: 'notes',
    labelKey: 'projects.intro.notes',
    prompt: `${connected} Read it and propose notes from it: its architecture, important decisions and configuration, each naming the files it comes from. ${proposeOnly}`,
  },
]

export function writeRepositoryIntroMarker(projectId: string, folder: string): void {
  try {
    window.localStorage.setItem(`${repositoryIntroKeyPrefix}${projectId}`, folder)
  } catch {
    // Without storage the introduction is simply not offered.
  }
}

export function readRepositoryIntroMarker(projectId: string): string | null {
  try {
    return window.localStorage.getItem(`${repositoryIntroKeyPrefix}${projectId}`)
  } catch {
    return null
  }
}

export function removeRepositoryIntroMarker(projectId: string): void {
  try {
    window.localStorage.removeItem(`${repositoryIntroKeyPrefix}${projectId}`)
  } catch {
    // Nothing stored, nothing to remove.
  }
}
