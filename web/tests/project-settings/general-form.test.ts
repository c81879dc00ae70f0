import { describe, expect, it } from 'vitest'
import { generalFormOf, generalFormPatch, generalFormRefusal, withTag } from '../../app/utils/project-settings/general-form'

const form = (extra = {}) => ({ ...generalFormOf(null), name: 'Shop', purpose: 'Sell things.', ...extra })

describe('the General page of a project', () => {
  it.each([
    [{ name: '  ' }, 'nameRequired'],
    [{ name: 'x'.repeat(201), purpose: '' }, 'nameTooLong'],
    [{ name: `${'😀'.repeat(200)}` }, ''],
    [{ purpose: ' ' }, 'purposeRequired'],
    [{ purpose: 'p'.repeat(501) }, 'purposeTooLong'],
    [{ description: 'd'.repeat(1001) }, 'descriptionTooLong'],
    [{}, ''],
  ])('checks %j first against %s', (extra, rule) => {
    expect(generalFormRefusal(form(extra))).toBe(rule ? `projectSettings.general.rules.${rule}` : '')
  })

  it('sends trimmed texts, leaves out an empty repository address and keeps the lists', () => {
    expect(generalFormPatch(form({ name: ' Shop ', gitUrl: '  ', domains: ['payments'] }))).toEqual({
      name: 'Shop', purpose: 'Sell things.', description: '', domains: ['payments'], capabilities: [], technologies: [],
    })
    expect(generalFormPatch(form({ gitUrl: ' https://example.test/shop.git ' })).gitUrl).toBe('https://example.test/shop.git')
  })

  it.each([
    [[], 'payments,', ['payments']],
    [['payments'], 'Payments', ['payments']],
    [['payments'], '  ', ['payments']],
    [['payments'], ' search ', ['payments', 'search']],
    [[], ',', []],
  ])('adds to %j the text %j', (list, typed, expected) => {
    expect(withTag(list, typed)).toEqual(expected)
  })
})
