import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { Decision, DecisionOption } from '../utils/decisions/decision-helpers'
import { serviceApi } from '../utils/service-api'

// The decisions waiting for the user, and their answers.

export const useDecisionsStore = defineStore('decisions', () => {
  const decisions = ref<Decision[]>([])
  /** Decision id → the id of the option being sent. */
  const answering = ref<Record<string, string>>({})

  /** Sends the option's answer request; true when the service took it. */
  async function answer(decision: Decision, option: DecisionOption): Promise<boolean> {
    if (answering.value[decision.id]) return false
    answering.value = { ...answering.value, [decision.id]: option.id }
    try {
      await serviceApi().api(option.answer.path, {
        method: option.answer.method,
        body: (option.answer.body ?? null) as Record<string, unknown> | null,
      })
      decisions.value = decisions.value.filter(waiting => waiting.id !== decision.id)
      return true
    } catch {
      return false
    } finally {
      const { [decision.id]: _sent, ...others } = answering.value
      answering.value = others
    }
  }

  return { decisions, answering, answer }
})
