import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { useResearchDialogController, useResearchDialogOpener } from '../../app/composables/useResearchDialogController'
import { focusTarget, focusValue, type FocusTarget } from '../../app/utils/research/focus'

describe('opening a project\'s conversation on a target', () => {
  beforeEach(() => {
    window.localStorage.clear()
    setActivePinia(createPinia())
  })

  const cases: Array<[name: string, target: FocusTarget | undefined]> = [
    ['the whole project', { kind: 'project' }],
    ['a new written plan', { kind: 'specification' }],
    ['no target', undefined],
  ]
  for (const [name, target] of cases) {
    it(`hands the dialog ${name}, on a new thread in consultant mode`, () => {
      const opener = useResearchDialogOpener(() => 'p1')
      opener.open('old-thread')
      opener.open(null, undefined, undefined, target)
      const props = useResearchDialogController(() => 'p1').dialogProps.value
      expect(props).toMatchObject({ projectId: 'p1', sessionId: null, mode: 'consultant' })
      if (target) expect(props.target).toEqual(target)
      else expect(props).not.toHaveProperty('target')
    })
  }

  it('reads a handed target back as the same focus', () => {
    for (const target of [{ kind: 'project' }, { kind: 'specification' }, { kind: 'milestone', id: 'm1' }] as FocusTarget[]) {
      expect(focusTarget(focusValue(target))).toEqual(target)
    }
  })
})
