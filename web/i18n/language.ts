export interface LanguageEntry {
  code: string
  name: string
}

export const builtInLanguages: LanguageEntry[] = [
  { code: 'en', name: 'English' },
  { code: 'ru', name: 'Russian' },
]

/** The language in force: a listed choice, else the first listed browser language, else English. */
export function effectiveLanguage(
  chosen: string | null,
  languages: readonly LanguageEntry[],
  preferred: readonly string[],
): string {
  const listed = (code: string) => languages.some(entry => entry.code === code)
  if (chosen && listed(chosen)) return chosen
  for (const tag of preferred) {
    const code = tag.split(/[-_]/)[0]!.toLowerCase()
    if (listed(code)) return code
  }
  return 'en'
}

/** A language's own name for itself, capitalised by its own rules; the code when the browser cannot name it. */
export function languageDisplayName(code: string): string {
  try {
    const name = new Intl.DisplayNames([code], { type: 'language', fallback: 'none' }).of(code)
    if (!name) return code
    return name.charAt(0).toLocaleUpperCase(code) + name.slice(1)
  } catch {
    return code
  }
}
