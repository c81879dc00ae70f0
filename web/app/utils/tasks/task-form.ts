// The checks of the task create form; each error is the key of its sentence.

export const taskTitleLimit = 300
export const taskDescriptionLimit = 2000

export interface TaskFormErrors {
  title?: string
  description?: string
}

export function taskFormErrors(form: { title: string, description: string }): TaskFormErrors {
  const errors: TaskFormErrors = {}
  if (form.title.trim() === '') errors.title = 'tasks.create.titleRequired'
  else if (form.title.length > taskTitleLimit) errors.title = 'tasks.create.titleTooLong'
  if (form.description.length > taskDescriptionLimit) errors.description = 'tasks.create.descriptionTooLong'
  return errors
}
