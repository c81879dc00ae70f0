/**
 * A return path that stays inside the interface: it starts with "/" (not "//") and, resolved
 * against the interface's own origin, still names that origin, which also turns away "/\host".
 */
export function safeReturnPath(value: unknown, origin: string, fallback: string): string {
  if (typeof value !== 'string' || !value.startsWith('/') || value.startsWith('//')) return fallback
  try {
    return new URL(value, origin).origin === new URL(origin).origin ? value : fallback
  } catch {
    return fallback
  }
}
