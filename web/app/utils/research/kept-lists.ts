// Lists read again and again as they grow: a long thread's history gains an event at its end far
// more often than anything else changes. These helpers find what is unchanged since the last
// reading, so only what came after it is worked on again.

/** How many leading elements of `next` are the very elements of `previous`. */
export function sharedPrefix<T>(previous: readonly T[], next: readonly T[]): number {
  const length = Math.min(previous.length, next.length)
  let index = 0
  while (index < length && previous[index] === next[index]) index += 1
  return index
}

/**
 * A list mapped element by element, kept between readings: the outputs of the leading elements that
 * are the same as last time are reused, the rest are made again.
 */
export class KeptMapping<I, O> {
  private inputs: readonly I[] = []
  private outputs: O[] = []

  constructor(private readonly map: (input: I, index: number) => O) {}

  update(inputs: readonly I[]): O[] {
    const kept = sharedPrefix(this.inputs, inputs)
    const outputs = this.outputs.slice(0, kept)
    for (let index = kept; index < inputs.length; index += 1) outputs.push(this.map(inputs[index]!, index))
    // A copy: a caller may change its own array later.
    this.inputs = inputs.slice()
    this.outputs = outputs
    return outputs
  }
}
