import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { parseWelcomeRecord, useWelcomeStore, welcomeStorageKey } from '../../app/stores/welcome'

const defaults = { firstLaunchSeen: false, seenProfiles: [], guide: null }

describe('reading the welcome record', () => {
  it.each<[string, unknown, unknown]>([
    ['nothing stored', null, defaults],
    ['a list', [1, 2], defaults],
    ['a text', 'seen', defaults],
    ['a non-boolean first launch', { firstLaunchSeen: 'yes' }, defaults],
    ['non-text profile entries', { firstLaunchSeen: true, seenProfiles: ['a', 2, null, 'b'] }, { ...defaults, firstLaunchSeen: true, seenProfiles: ['a', 'b'] }],
    ['a guide of an unknown mode', { guide: { mode: 'tour', profileId: 'a' } }, defaults],
    ['a guide without a text profile', { guide: { mode: 'all', profileId: 7 } }, defaults],
    ['a guide with a non-text project', { guide: { mode: 'start', profileId: 'a', projectId: 3 } }, { ...defaults, guide: { mode: 'start', profileId: 'a' } }],
    ['a whole record', { firstLaunchSeen: true, seenProfiles: ['a'], guide: { mode: 'start', profileId: 'a', projectId: 'p' } },
      { firstLaunchSeen: true, seenProfiles: ['a'], guide: { mode: 'start', profileId: 'a', projectId: 'p' } }],
  ])('tolerates %s', (_case, stored, expected) => {
    expect(parseWelcomeRecord(stored)).toEqual(expected)
  })
})

describe('opening the welcome guide', () => {
  beforeEach(() => {
    window.localStorage.clear()
    setActivePinia(createPinia())
  })

  it('opens once for the first launch, then in set-up mode for a service not seen before', () => {
    const welcome = useWelcomeStore()
    welcome.check('first')
    welcome.check('first')
    expect(welcome.revealed).toBe(1)
    expect(welcome.guide).toEqual({ mode: 'all', profileId: 'first' })
    welcome.check('second')
    expect(welcome.revealed).toBe(2)
    expect(welcome.guide).toEqual({ mode: 'setup', profileId: 'second' })
    expect(JSON.parse(window.localStorage.getItem(welcomeStorageKey)!)).toEqual({
      firstLaunchSeen: true, seenProfiles: ['first', 'second'], guide: { mode: 'setup', profileId: 'second' },
    })
  })

  it('opens the start steps for a created project without marking the first launch seen', () => {
    const welcome = useWelcomeStore()
    welcome.projectCreated('first', 'project-1')
    expect(welcome.guide).toEqual({ mode: 'start', profileId: 'first', projectId: 'project-1' })
    expect(welcome.record.firstLaunchSeen).toBe(false)
    setActivePinia(createPinia())
    expect(useWelcomeStore().guide).toEqual({ mode: 'start', profileId: 'first', projectId: 'project-1' })
  })
})
