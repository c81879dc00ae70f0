import { invoke } from './bridge'

// Writes files the user picked in the save dialog. The native side collects the chunks in a
// temporary file beside the target that replaces it only after the last one, so a failed write
// leaves the old file as it was.

const chunkBytes = 256 * 1024

/** The pieces in which `bytes` cross the bridge; always at least one, so an empty file is written too. */
export function byteChunks(bytes: Uint8Array, size = chunkBytes): Uint8Array[] {
  const chunks: Uint8Array[] = []
  for (let start = 0; start < bytes.length; start += size) chunks.push(bytes.subarray(start, start + size))
  return chunks.length ? chunks : [bytes]
}

export async function writeFile(path: string, data: Uint8Array | string): Promise<void> {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data
  const { rid } = await invoke<{ rid: number }>('plugin:fs|open', { path, options: { write: true } })
  const chunks = byteChunks(bytes)
  for (const [index, chunk] of chunks.entries()) {
    await invoke<number>('plugin:fs|write', { rid, data: Array.from(chunk), done: index === chunks.length - 1 })
  }
}
