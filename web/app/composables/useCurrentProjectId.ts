/** The project the current route belongs to, or null; the navigation store takes it over once it exists. */
export function useCurrentProjectId() {
  return useState<string | null>('current-project-id', () => null)
}
