// The web cache row: what a clearing progress report means for the size, the state and the share done.

export interface CacheClearProgress { totalBytes: number, freedBytes: number, totalFiles: number, removedFiles: number, done: boolean }

export function progressOf(data: unknown): CacheClearProgress | null {
  const fields = (typeof data === 'object' && data !== null ? data : {}) as Record<string, unknown>
  const numbers = ['totalBytes', 'freedBytes', 'totalFiles', 'removedFiles'].map(key => fields[key])
  if (!numbers.every(value => typeof value === 'number' && Number.isFinite(value))) return null
  const [totalBytes, freedBytes, totalFiles, removedFiles] = numbers as number[]
  return { totalBytes: totalBytes!, freedBytes: freedBytes!, totalFiles: totalFiles!, removedFiles: removedFiles!, done: fields.done === true }
}

/** The size left, the clearing state and the share of files removed (none while no file is counted). */
export function clearingState(progress: CacheClearProgress): { bytes: number, clearing: boolean, percent: number | null } {
  return {
    bytes: Math.max(0, progress.totalBytes - progress.freedBytes),
    clearing: !progress.done,
    percent: progress.totalFiles > 0 ? Math.round((progress.removedFiles / progress.totalFiles) * 100) : null,
  }
}
