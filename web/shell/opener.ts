import { invoke } from './bridge'

/** Opens an address in the system browser (or mail program). */
export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url })
}

/** Shows a file in the system's file manager without opening it. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>('plugin:opener|reveal_item_in_dir', { path })
}
