import { invoke } from './bridge'

/** Opens an address in the system browser (or mail program). */
export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url })
}
