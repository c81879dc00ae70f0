import { invoke } from './bridge'

/** Runs the exit handler, then starts the program again from its install folder with the same arguments. */
export function restart(): Promise<void> {
  return invoke<void>('plugin:process|restart')
}
