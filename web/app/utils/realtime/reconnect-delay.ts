export const longestReconnectDelayMs = 30_000

/** The wait before the next attempt after `failures` failures in a row, with a random factor between 0.8 and 1.2. */
export function reconnectDelayMs(failures: number, random: () => number = Math.random): number {
  return Math.min(longestReconnectDelayMs, Math.floor(1000 * 2 ** failures * (0.8 + random() * 0.4)))
}
