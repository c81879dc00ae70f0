// Token counts and costs in the short forms the conversation and the boards show.

/** 950, 1.2k, 12.5k, 125k, 3.4M, 1.1B: one decimal below 100 of the unit, none above. */
export function shortTokenCount(count: number, locale = 'en-US'): string {
  const units: Array<[number, string]> = [[1e9, 'B'], [1e6, 'M'], [1e3, 'k']]
  for (const [size, suffix] of units) {
    if (Math.abs(count) < size) continue
    const value = count / size
    const digits = Math.abs(value) < 100 ? 1 : 0
    return `${new Intl.NumberFormat(locale, { maximumFractionDigits: digits, minimumFractionDigits: 0 }).format(value)}${suffix}`
  }
  return new Intl.NumberFormat(locale).format(count)
}

/** US dollars with two to four decimals. */
export function usageCost(costUsd: number, locale = 'en-US'): string {
  return new Intl.NumberFormat(locale, { style: 'currency', currency: 'USD', minimumFractionDigits: 2, maximumFractionDigits: 4 }).format(costUsd)
}

/** The cost of one answer: "<$0.01" for small amounts, whole dollars from 100, else two decimals. */
export function turnCost(costUsd: number): string {
  if (costUsd > 0 && costUsd < 0.01) return '<$0.01'
  if (costUsd >= 100) return `$${Math.round(costUsd)}`
  return `$${costUsd.toFixed(2)}`
}

export function thousands(count: number): string {
  return new Intl.NumberFormat('en-US').format(count)
}
