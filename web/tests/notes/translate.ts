import { createAppI18n } from '../../i18n/setup'
import type { Translate } from '../../app/utils/notes/types'

const i18n = createAppI18n()

/** The interface's English texts, as the pages translate them. */
export const t: Translate = (key, parameters) => (typeof parameters === 'number'
  ? i18n.global.t(key, parameters)
  : i18n.global.t(key, (parameters ?? {}) as Record<string, unknown>))
