import { invoke } from './bridge'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface SaveDialogOptions {
  title?: string
  defaultPath?: string
  filters?: DialogFilter[]
}

/** Shows the save dialog over this window: the picked path, which becomes writable, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { ...options })
}

function extensionOf(fileName: string): string | null {
  const compound = /\.(tar\.gz)$/i.exec(fileName)
  if (compound) return compound[1]!
  const dot = fileName.lastIndexOf('.')
  return dot > 0 && dot < fileName.length - 1 ? fileName.slice(dot + 1) : null
}

/** The save dialog for a suggested file name: that name, and one filter for its extension named in capitals. */
export function saveOptionsFor(suggestedName: string): SaveDialogOptions {
  const extension = extensionOf(suggestedName)
  return {
    defaultPath: suggestedName,
    ...(extension ? { filters: [{ name: extension.toUpperCase(), extensions: [extension] }] } : {}),
  }
}
