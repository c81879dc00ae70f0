// Figures over repeated measurements, shared by the benchmarks.

// The middle value; with an even count, the mean of the two middle values.
export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Nearest rank: the smallest value that at least `share` of the values do not exceed.
export const percentile = (values, share) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * share) - 1)];
};

export const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;

export const nowUs = () => Number(process.hrtime.bigint()) / 1000;

// Heap in use after two full collections (Node started with --expose-gc).
export function heapUsed() {
  globalThis.gc();
  globalThis.gc();
  return process.memoryUsage().heapUsed;
}
