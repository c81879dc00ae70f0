import { invoke } from './bridge'

// What the application says about itself.

export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name')
}

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}

export function getIdentifier(): Promise<string> {
  return invoke<string>('plugin:app|identifier')
}

/** The version of the desktop shell's web engine. */
export function getShellVersion(): Promise<string> {
  return invoke<string>('plugin:app|shell_version')
}

/** How the program was packaged; null when it runs from its own install folder. */
export function getBundleType(): Promise<string | null> {
  return invoke<string | null>('plugin:app|bundle_type')
}

export function supportsMultipleWindows(): Promise<boolean> {
  return invoke<boolean>('plugin:app|supports_multiple_windows')
}
