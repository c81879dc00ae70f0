// The stacks the service detected in a project's folder and how the repository page sums them up.

export interface ProjectStack {
  id: string
  label: string
  root: string
  frameworks: Array<{ label: string }>
  checks: Array<{ command: string }>
}

export interface ProjectStacks {
  stacks: ProjectStack[]
  readOnlyCommands: string[]
}

type Fields = Record<string, unknown>
const record = (value: unknown): Fields => (typeof value === 'object' && value !== null && !Array.isArray(value) ? value as Fields : {})
const texts = (value: unknown, key: string): Fields[] => (Array.isArray(value) ? value.map(record).filter(entry => typeof entry[key] === 'string' && entry[key] !== '') : [])

/** The stack answer; entries without a label, and frameworks or checks without their text, are left out. */
export function projectStacksOf(answer: unknown): ProjectStacks {
  const fields = record(answer)
  const stacks = texts(fields.stacks, 'label').map((stack, index) => ({
    id: typeof stack.id === 'string' && stack.id ? stack.id : `${stack.label as string}-${index}`,
    label: stack.label as string,
    root: typeof stack.root === 'string' ? stack.root : '',
    frameworks: texts(stack.frameworks, 'label').map(framework => ({ label: framework.label as string })),
    checks: texts(stack.checks, 'command').map(check => ({ command: check.command as string })),
  }))
  const readOnly = Array.isArray(fields.readOnlyCommands) ? fields.readOnlyCommands.filter((entry): entry is string => typeof entry === 'string' && entry !== '') : []
  return { stacks, readOnlyCommands: readOnly }
}

/** "Node.js (Vue, Nuxt) in web, Go": each stack's label, its frameworks and its folder. */
export function stackSummary(stacks: readonly ProjectStack[], inRoot: (root: string) => string): string {
  return stacks.map((stack) => {
    const frameworks = stack.frameworks.length ? ` (${stack.frameworks.map(framework => framework.label).join(', ')})` : ''
    return `${stack.label}${frameworks}${stack.root ? inRoot(stack.root) : ''}`
  }).join(', ')
}
