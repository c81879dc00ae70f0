import { safeReturnPath } from './return-path'

/** Where the first-run setup continues: the `continueTo` path when it stays inside the interface, else the sign-in page. */
export function setupContinuation(continueTo: unknown, origin: string): string {
  return safeReturnPath(continueTo, origin, '/auth/login')
}
