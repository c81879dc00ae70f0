import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import type { Project } from '../../app/stores/projects'
import { matchesProjectSearch, sortProjects } from '../../app/utils/project-list-helpers'
import {
  addTag, mergeInspection, projectFormBody, projectFormErrors, projectFormOf, purposeFromDescription, quickNameTooLong,
} from '../../app/utils/projects/project-form'
import { applySuggestions, suggestionsOf } from '../../app/utils/projects/project-chat'
import { changedFileCount, estimateText, repositoryStatusLabel, stackSummary, tokenCountText } from '../../app/utils/repository-helpers'

const t = (key: string, values?: Record<string, unknown>) => translateEnglish(key, values)
const project = (fields: Partial<Project>): Project => ({ id: 'p', name: '', ...fields })

describe('searching and sorting projects', () => {
  const listed = [
    project({ id: 'a', name: 'Billing', purpose: 'Public API for invoices', updatedAt: '2026-01-02T00:00:00Z' }),
    project({ id: 'b', name: 'atlas', description: 'Maps', createdAt: '2026-03-01T00:00:00Z' }),
    project({ id: 'c', name: 'Zeta', updatedAt: '2026-02-01T00:00:00Z' }),
  ]

  it.each<[string, string, string[]]>([
    ['an empty search', '   ', ['a', 'b', 'c']],
    ['the purpose, in other case', 'api', ['a']],
    ['the description', ' MAPS ', ['b']],
    ['the name', 'zet', ['c']],
    ['nothing', 'orbit', []],
  ])('matches %s', (_case, query, ids) => {
    expect(listed.filter(entry => matchesProjectSearch(entry, query)).map(entry => entry.id)).toEqual(ids)
  })

  it.each<[string, 'name' | 'activity', string[]]>([
    ['name', 'name', ['b', 'a', 'c']],
    ['last activity, updated or else created, newest first', 'activity', ['b', 'c', 'a']],
  ])('sorts by %s', (_case, key, ids) => {
    expect(sortProjects(listed, key).map(entry => entry.id)).toEqual(ids)
  })
})

describe('texts about a repository', () => {
  it.each<[string, { branch?: string | null, changes?: number | null }, string]>([
    ['a clean branch', { branch: 'main', changes: 0 }, 'main · clean'],
    ['one change', { branch: 'main', changes: 1 }, 'main · 1 changed file'],
    ['several changes on a detached head', { branch: null, changes: 4 }, 'detached · 4 changed files'],
    ['an unknown change count', { branch: 'dev' }, 'dev'],
  ])('labels %s', (_case, status, label) => {
    expect(repositoryStatusLabel(status, t)).toBe(label)
  })

  it('summarises stacks with frameworks and roots', () => {
    expect(stackSummary([{ label: 'Node.js', frameworks: [{ label: 'Vue' }, { label: 'Nuxt' }], root: 'web' }, { label: 'C++' }], t))
      .toBe('Node.js (Vue, Nuxt) in web, C++')
  })

  it.each<[string, { files?: unknown[] | null, notes?: number | null }, number | undefined]>([
    ['listed files plus notes', { files: ['a', 'b'], notes: 3 }, 5],
    ['listed files alone', { files: ['a'] }, 1],
    ['notes alone', { notes: 2 }, 2],
    ['nothing', { files: [], notes: 0 }, undefined],
  ])('counts %s', (_case, listed, count) => {
    expect(changedFileCount(listed)).toBe(count)
  })

  it.each<[number, string]>([[950, '950'], [1_499, '1K'], [12_600, '13K'], [1_000_000, '1.0M'], [2_340_000, '2.3M']])('writes %d tokens as %s', (tokens, text) => {
    expect(tokenCountText(tokens)).toBe(text)
  })

  it.each<[string, Parameters<typeof estimateText>[0], string]>([
    ['a price under a cent', { tokens: 8_000, costUsd: 0.004, model: { model: 'm1', local: false } }, 'Reading it once: about 8K tokens, under $0.01 with m1.'],
    ['a priced model', { tokens: 1_200_000, costUsd: 1.234, model: { model: 'm1', local: false } }, 'Reading it once: about 1.2M tokens, about $1.23 with m1.'],
    ['a local model', { tokens: 500, costUsd: 0, model: { model: 'tiny', local: true } }, 'Reading it once: about 500 tokens with tiny, on this computer: no cost.'],
    ['a model of unknown price', { tokens: 500, costUsd: null, model: { model: 'm2', local: false } }, 'Reading it once: about 500 tokens; the price of m2 is not known.'],
    ['no model', { tokens: 500, costUsd: null, model: null }, 'Reading it once: about 500 tokens.'],
  ])('says what reading costs for %s', (_case, estimate, text) => {
    expect(estimateText(estimate, t)).toBe(text)
  })
})

describe('the project form', () => {
  const filled = { ...projectFormOf(null), name: 'Orbit', purpose: 'Plan passes' }

  it('accepts a 200-character name followed by a space in the quick dialog but not in the form, and both save it trimmed', () => {
    const name = `${'n'.repeat(200)} `
    expect(quickNameTooLong(name)).toBe(false)
    expect(quickNameTooLong(`${name}n`)).toBe(true)
    expect(projectFormErrors({ ...filled, name }).name).toBe('projects.form.nameTooLong')
    expect(projectFormBody({ ...filled, name }).name).toBe('n'.repeat(200))
  })

  it.each<[string, Partial<typeof filled>, Record<string, string>]>([
    ['a complete form', {}, {}],
    ['a blank name and purpose', { name: '  ', purpose: '' }, { name: 'projects.form.nameRequired', purpose: 'projects.form.purposeRequired' }],
    ['a long purpose and description', { purpose: 'p'.repeat(501), description: 'd'.repeat(1001) },
      { purpose: 'projects.form.purposeTooLong', description: 'projects.form.descriptionTooLong' }],
    ['200 emoji as a name', { name: '🛰'.repeat(200) }, {}],
  ])('checks %s', (_case, change, errors) => {
    expect(projectFormErrors({ ...filled, ...change })).toEqual(errors)
  })

  it.each<[string, string, string]>([
    ['the first sentence', 'Plans passes. Then more!', 'Plans passes.'],
    ['a sentence ending in a question', 'Why orbit? Because.', 'Why orbit?'],
    ['a 600-character sentence', 'a'.repeat(600), `${'a'.repeat(497)}...`],
    ['a long sentence of emoji, cut between them', '😀'.repeat(600), `${'😀'.repeat(497)}...`],
    ['a sentence of exactly 500 characters', 'b'.repeat(500), 'b'.repeat(500)],
  ])('takes %s as the purpose', (_case, description, purpose) => {
    expect(purposeFromDescription(description)).toBe(purpose)
  })

  it('merges an inspection: folder and description replace, an empty name is filled, lists grow without duplicates', () => {
    const before = { ...projectFormOf(null), technologies: ['Go', 'Vue'], domains: ['web'] }
    const merged = mergeInspection(before, {
      directory: 'orbit', name: 'orbit', description: 'Plans passes. More.', technologies: ['Vue', 'Node.js'], domains: ['web', 'space'], capabilities: ['read'],
    })
    expect(merged).toMatchObject({
      directory: 'orbit', name: 'orbit', description: 'Plans passes. More.', purpose: 'Plans passes.',
      technologies: ['Go', 'Vue', 'Node.js'], domains: ['web', 'space'], capabilities: ['read'],
    })
    expect(mergeInspection({ ...before, name: 'Mine', purpose: 'Kept' }, { directory: 'x', name: 'x', description: 'New.' }))
      .toMatchObject({ name: 'Mine', purpose: 'Kept', description: 'New.' })
  })

  it.each<[string, string[], string, string[]]>([
    ['a trimmed tag', ['a'], '  b ', ['a', 'b']],
    ['no empty tag', ['a'], '   ', ['a']],
    ['no tag twice', ['a'], 'a', ['a']],
  ])('adds %s', (_case, list, input, result) => {
    expect(addTag(list, input)).toEqual(result)
  })

  it('sends the folder when creating, and when editing only once it changed', () => {
    const stored = project({ id: 'p', name: 'Orbit', directory: 'orbit' })
    expect(projectFormBody({ ...filled, directory: ' new ' })).toMatchObject({ directory: 'new' })
    expect(projectFormBody({ ...projectFormOf(stored), purpose: 'x' }, stored)).not.toHaveProperty('directory')
    expect(projectFormBody({ ...projectFormOf(stored), purpose: 'x', directory: 'elsewhere' }, stored)).toMatchObject({ directory: 'elsewhere' })
    expect(projectFormBody(filled)).not.toHaveProperty('gitUrl')
  })

  it('applies suggestions part by part or all at once', () => {
    const suggestions = suggestionsOf({ purpose: 'New purpose', technologies: ['Go', 'Rust'], domains: 'not a list', extra: 1 })!
    expect(suggestions).toEqual({ purpose: 'New purpose', technologies: ['Go', 'Rust'] })
    const form = { ...filled, technologies: ['Go'] }
    expect(applySuggestions(form, suggestions, 'technologies')).toMatchObject({ purpose: 'Plan passes', technologies: ['Go', 'Rust'] })
    expect(applySuggestions(form, suggestions)).toMatchObject({ purpose: 'New purpose', technologies: ['Go', 'Rust'] })
  })
})
