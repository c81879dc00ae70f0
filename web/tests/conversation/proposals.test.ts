import { describe, expect, it } from 'vitest'
import { commaList, hasProposals, projectCreationBody, projectProposalOf, type ProjectProposal } from '../../app/utils/research/proposals'

const proposal = (fields: Partial<ProjectProposal> = {}): ProjectProposal => ({
  name: '', purpose: '', description: '', directory: '', gitUrl: '', domains: '', capabilities: '', technologies: '', ...fields,
})

describe('creating a proposed project', () => {
  it.each([
    [proposal(), { name: 'Cloned project', description: '', purpose: 'Project created from the inspected repository', directory: '/work/here', gitUrl: 'git@x:y' }],
    [proposal({ name: ' Shop ' }), { name: 'Shop', purpose: 'Shop' }],
    [proposal({ name: 'Shop', description: ' Sells things ' }), { description: 'Sells things', purpose: 'Sells things' }],
    [proposal({ purpose: ' Sell ', description: 'x', directory: ' ./shop ', gitUrl: 'https://g/s' }), { purpose: 'Sell', directory: './shop', gitUrl: 'https://g/s' }],
  ])('fills in what the proposal leaves out (%#)', (given, expected) => {
    expect(projectCreationBody(given, { directory: '/work/here', gitUrl: 'git@x:y' }, 's1', 'm1'))
      .toMatchObject({ ...expected, sessionId: 's1', sourceMessageId: 'm1', domains: [], capabilities: [], technologies: [] })
  })

  it('splits the edited list fields at commas', () => {
    expect(projectCreationBody(proposal({ technologies: 'vue, ts ,, c++' }), {}, null, null).technologies).toEqual(['vue', 'ts', 'c++'])
    expect(commaList(' ')).toEqual([])
  })

  it('shows list fields comma-joined', () => {
    const read = projectProposalOf({ role: 'assistant', content: '', timestamp: '', createProjectSuggestion: { name: 'A', domains: ['web', 'shop'] } })
    expect(read).toMatchObject({ name: 'A', domains: 'web, shop', technologies: '' })
    expect(projectProposalOf({ role: 'assistant', content: '', timestamp: '' })).toBeNull()
  })
})

describe('whether a message has a proposals block', () => {
  const message = (fields: Record<string, unknown>) => ({ role: 'assistant' as const, content: 'Text', timestamp: '', ...fields })
  it.each([
    [{}, false],
    [{ suggestions: { answerOptions: ['a'] } }, false],
    [{ changes: [] }, false],
    [{ createProjectSuggestion: { name: 'Shop' } }, true],
    [{ suggestions: { specification: { title: 'Spec' } } }, true],
    [{ suggestions: { milestones: [] } }, true],
    [{ changes: [{ operation: 'recommend' }] }, true],
  ])('%j → %s', (fields, expected) => {
    expect(hasProposals(message(fields))).toBe(expected)
  })
})
