import { defineStore } from 'pinia'
import { ref } from 'vue'

// The tasks the interface has loaded.

export interface Task {
  id: string
  projectId: string
  /** Among others "done". */
  status: string
  title: string
  [field: string]: unknown
}

export const useTasksStore = defineStore('tasks', () => {
  const tasks = ref<Task[]>([])
  return { tasks }
})
