import { invoke } from './bridge'

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const

/** Writes one line to the native log. */
export function writeLog(level: number, message: string, location: string): Promise<void> {
  return invoke<void>('plugin:log|log', { level, message, location })
}
