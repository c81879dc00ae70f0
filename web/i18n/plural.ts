// Plural form selection. vue-i18n hands these the count it chose: the named `count`, else `n`,
// else the plural argument.

/** Russian: one / few / many (three forms), with a leading zero form when a message has four. */
export function russianPluralIndex(choice: number, choicesLength: number): number {
  const n = Math.abs(Math.trunc(choice))
  const fourForms = choicesLength >= 4
  let index: number
  if (n === 0) {
    index = fourForms ? 0 : 2
  } else {
    const lastTwo = n % 100
    const teen = lastTwo > 10 && lastTwo < 20
    const last = n % 10
    if (!teen && last === 1) index = fourForms ? 1 : 0
    else if (!teen && last >= 2 && last <= 4) index = fourForms ? 2 : 1
    else index = fourForms ? 3 : 2
  }
  return Math.min(index, Math.max(choicesLength - 1, 0))
}

export const pluralRules = { ru: russianPluralIndex }
