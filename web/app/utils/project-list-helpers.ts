export { matchesProjectSearch, projectListHelpers, sortProjects, type ListedProject, type ProjectSort } from './activity/project-list'
export { relativeTime } from './activity/relative-time'
