/**
 * Runs jobs one after another; a job queued while another runs waits, and a newer one queued
 * meanwhile replaces it, so only the newest waiting job ever runs.
 */
export function createLatestOnlyQueue() {
  let running: Promise<void> | null = null
  let waiting: (() => Promise<void>) | null = null

  async function drain(): Promise<void> {
    while (waiting) {
      const job = waiting
      waiting = null
      await job().catch(() => {})
    }
    running = null
  }

  return {
    /** Queues a job; resolves once the queue has run empty again. */
    push(job: () => Promise<void>): Promise<void> {
      waiting = job
      running ??= drain()
      return running
    },
  }
}
