// What a project takes on the service, as the storage page shows it.

export interface StorageEntry {
  kind: 'thread' | 'run'
  id: string
  title: string
  at: string | null
  bytes: number
  bookmarked: boolean
}

export interface ProjectStorage {
  database: { bytes: number, threads: { bytes: number, count: number }, taskRuns: { bytes: number, count: number } }
  files: {
    attachments: { bytes: number, files: number }
    runFiles: { bytes: number }
    other: { bytes: number }
    archives: { bytes: number, files: number, oldest: string | null }
  }
  largest: StorageEntry[]
}

export interface ArchiveAnswer {
  name?: string
  roadmaps: number
  taskRuns: number
}

type Fields = Record<string, unknown>

const record = (value: unknown): Fields => (typeof value === 'object' && value !== null && !Array.isArray(value) ? value as Fields : {})
const figure = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0)
const text = (value: unknown): string | null => (typeof value === 'string' && value ? value : null)

const units = ['B', 'KB', 'MB', 'GB', 'TB']

/** A size in steps of 1024: whole numbers below a megabyte, one decimal from there; a negative size counts as 0. */
export function storageSize(bytes: number): string {
  let value = Number.isFinite(bytes) && bytes > 0 ? bytes : 0
  let unit = 0
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024
    unit += 1
  }
  return `${unit >= 2 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`
}

function entryOf(value: unknown): StorageEntry | null {
  const fields = record(value)
  const id = text(fields.id)
  if (!id || (fields.kind !== 'thread' && fields.kind !== 'run')) return null
  return { kind: fields.kind, id, title: text(fields.title) ?? '', at: text(fields.at), bytes: figure(fields.bytes), bookmarked: fields.bookmarked === true }
}

/** The storage answer with every missing or broken figure read as 0. */
export function projectStorageOf(answer: unknown): ProjectStorage {
  const database = record(record(answer).database)
  const files = record(record(answer).files)
  const part = (fields: Fields, key: string) => record(fields[key])
  const largest = record(answer).largest
  return {
    database: {
      bytes: figure(database.bytes),
      threads: { bytes: figure(part(database, 'threads').bytes), count: figure(part(database, 'threads').count) },
      taskRuns: { bytes: figure(part(database, 'taskRuns').bytes), count: figure(part(database, 'taskRuns').count) },
    },
    files: {
      attachments: { bytes: figure(part(files, 'attachments').bytes), files: figure(part(files, 'attachments').files) },
      runFiles: { bytes: figure(part(files, 'runFiles').bytes) },
      other: { bytes: figure(part(files, 'other').bytes) },
      archives: { bytes: figure(part(files, 'archives').bytes), files: figure(part(files, 'archives').files), oldest: text(part(files, 'archives').oldest) },
    },
    largest: Array.isArray(largest) ? largest.map(entryOf).filter((entry): entry is StorageEntry => entry !== null) : [],
  }
}

/** The three parts of the total and the total itself. */
export function storageTotals(storage: ProjectStorage): { database: number, files: number, archives: number, total: number } {
  const { attachments, runFiles, other, archives } = storage.files
  const files = attachments.bytes + runFiles.bytes + other.bytes
  return { database: storage.database.bytes, files, archives: archives.bytes, total: storage.database.bytes + files + archives.bytes }
}

export function archiveAnswerOf(answer: unknown): ArchiveAnswer {
  const fields = record(answer)
  const name = text(fields.name)
  return { ...(name ? { name } : {}), roadmaps: figure(fields.roadmaps), taskRuns: figure(fields.taskRuns) }
}
