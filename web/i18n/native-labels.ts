type Translate = (key: string, parameters?: Record<string, unknown>) => string

const labelKeys = {
  about: 'native.aboutQuorbital',
  checkForUpdates: 'native.checkForUpdates',
  serviceConnections: 'native.serviceConnections',
  edit: 'native.edit',
  view: 'native.view',
  commandPalette: 'native.commandPalette',
  threadPanel: 'native.threadPanel',
  assistantPanel: 'native.assistantPanel',
  talkLive: 'native.talkLive',
  needs: 'native.needs',
  needsWithCount: 'native.needsWithCount',
  openApp: 'native.openApp',
  quitApp: 'native.quitApp',
} as const

export type NativeLabels = Record<keyof typeof labelKeys, string>

/** The native menu texts; the count placeholder is kept for the native side to fill in. */
export function nativeLabels(translate: Translate): NativeLabels {
  const entries = Object.entries(labelKeys).map(([label, key]) => [label, translate(key, { count: '{count}' })])
  return Object.fromEntries(entries) as NativeLabels
}
