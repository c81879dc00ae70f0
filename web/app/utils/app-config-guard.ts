// The navigation guard that loads the application configuration for pages that need it first.

/** Whether a navigation to `path` must load the application configuration before it goes on. */
export function needsAppConfiguration(path: string, entryCount: number): boolean {
  if (path === '/' || path.startsWith('/welcome')) return false
  return path.includes('app-config') && entryCount === 0
}

/** The alert shown when the configuration could not be loaded. */
export function appConfigurationFailureText(failure: unknown): string {
  const message = failure instanceof Error && failure.message ? failure.message : 'Unknown error'
  return `Failed to load app configuration: ${message}`
}
