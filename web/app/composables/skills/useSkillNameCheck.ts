import { onScopeDispose, ref, watch, type Ref } from 'vue'
import { skillNameRefusal } from '../../utils/skills/skills-ui-helpers'
import type { SkillNameCheck } from '../../utils/skills/skills-types'

export const nameCheckDelayMs = 300

/**
 * The service's check of a new skill's name: sent 300 ms after the last change of the name or the
 * place, only for a well-formed name, and only the latest answer counts.
 */
export function useSkillNameCheck(name: Ref<string>, place: Ref<string>, check: (name: string, place: string) => Promise<SkillNameCheck | undefined>) {
  const result = ref<SkillNameCheck | null>(null)
  const checking = ref(false)
  const acknowledged = ref(false)
  let sequence = 0
  let timer: ReturnType<typeof setTimeout> | undefined

  watch([name, place], () => {
    sequence += 1
    const asked = sequence
    clearTimeout(timer)
    result.value = null
    acknowledged.value = false
    checking.value = false
    if (skillNameRefusal(name.value)) return
    checking.value = true
    timer = setTimeout(async () => {
      const answer = await check(name.value, place.value)
      if (asked !== sequence) return
      result.value = answer ?? null
      checking.value = false
    }, nameCheckDelayMs)
  }, { immediate: true })
  onScopeDispose(() => clearTimeout(timer))

  return { result, checking, acknowledged }
}
