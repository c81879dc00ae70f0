import { defineStore } from 'pinia'
import { ref } from 'vue'

// A project's plan as the interface has loaded it.

export interface Milestone {
  id: string
  projectId: string
  /** Among others "completed" and "cancelled". */
  status: string
  title: string
  [field: string]: unknown
}

export const useProjectPlanningStore = defineStore('project-planning', () => {
  const milestones = ref<Milestone[]>([])
  return { milestones }
})
