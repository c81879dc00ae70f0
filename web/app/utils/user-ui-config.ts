// The user's interface configuration on this computer, one record per service endpoint and user,
// and the rules that turn whatever is stored into a complete, valid record.

export const userUiConfigKeyPrefix = 'quorbital:user-ui-config:v1:'
export const minSpeechSpeed = 0.5
export const maxSpeechSpeed = 2

export const understandingModelSizes = ['small', 'medium'] as const
export const pauseBeforeAnswerOptions = ['short', 'normal', 'long'] as const
export const imageReductionOptions = ['balanced', 'small', 'original'] as const
const talkOverModes = ['off', 'always'] as const
const liveTargets = ['briefing', 'last-thread'] as const
const densities = ['comfortable', 'compact'] as const
const textSizes = ['small', 'default', 'large'] as const

export interface AudioConfig {
  enabled: boolean
  automaticSpeechRecognition: boolean
  language: string
  speechToTextModel: string
  textToSpeechModel: string
  textToSpeechSpeed: number
  microphoneInputDevice: string
  liveCaptions: boolean
  talkOver: typeof talkOverModes[number]
  followAppLanguage: boolean
  followSpeakerLanguage: boolean
  voiceSounds: boolean
  liveShortcut: string
  liveTarget: typeof liveTargets[number]
  spokenNudges: boolean
  understandMeaning: boolean
  understandingModel: typeof understandingModelSizes[number]
  pauseBeforeAnswer: typeof pauseBeforeAnswerOptions[number]
}

export interface AppearanceConfig {
  density: typeof densities[number]
  textSize: typeof textSizes[number]
}

export interface ImagesConfig {
  reduction: typeof imageReductionOptions[number]
}

export interface NotificationPreferences {
  decisions: boolean
  ended: boolean
  budget: boolean
  serviceDown: boolean
  system: boolean
  notWhileLooking: boolean
  soundNeedsYou: boolean
  soundEnded: boolean
}

export interface UserUiConfig {
  audio: AudioConfig
  appearance: AppearanceConfig
  images: ImagesConfig
  notifications: NotificationPreferences
}

export function defaultUserUiConfig(): UserUiConfig {
  return {
    audio: {
      enabled: false,
      automaticSpeechRecognition: false,
      language: 'en',
      speechToTextModel: 'whisper-small-multilingual',
      textToSpeechModel: 'sherpa-piper-ryan-us-medium-int8',
      textToSpeechSpeed: 1,
      microphoneInputDevice: '',
      liveCaptions: true,
      talkOver: 'always',
      followAppLanguage: true,
      followSpeakerLanguage: true,
      voiceSounds: true,
      liveShortcut: 'Alt+Space',
      liveTarget: 'briefing',
      spokenNudges: false,
      understandMeaning: false,
      understandingModel: 'small',
      pauseBeforeAnswer: 'normal',
    },
    appearance: { density: 'comfortable', textSize: 'default' },
    images: { reduction: 'balanced' },
    notifications: {
      decisions: true,
      ended: true,
      budget: true,
      serviceDown: true,
      system: true,
      notWhileLooking: true,
      soundNeedsYou: true,
      soundEnded: false,
    },
  }
}

type Stored = Record<string, unknown>

function isRecord(value: unknown): value is Stored {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback
}

function speechSpeed(value: unknown, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback
  return Math.min(maxSpeechSpeed, Math.max(minSpeechSpeed, value))
}

function talkOver(stored: Stored, fallback: AudioConfig['talkOver']): AudioConfig['talkOver'] {
  if ('talkOver' in stored) return stored.talkOver === 'headphones' ? 'always' : oneOf(stored.talkOver, talkOverModes, fallback)
  // Older records kept a yes/no "interrupt by talking" instead.
  if (typeof stored.interruptByTalking === 'boolean') return stored.interruptByTalking ? 'always' : 'off'
  return fallback
}

function parseAudio(stored: unknown): AudioConfig {
  const defaults = defaultUserUiConfig().audio
  if (!isRecord(stored)) return defaults
  const shortcut = stored.liveShortcut
  return {
    enabled: booleanOr(stored.enabled, defaults.enabled),
    automaticSpeechRecognition: booleanOr(stored.automaticSpeechRecognition, defaults.automaticSpeechRecognition),
    language: textOr(stored.language, defaults.language),
    speechToTextModel: textOr(stored.speechToTextModel, defaults.speechToTextModel),
    textToSpeechModel: textOr(stored.textToSpeechModel, defaults.textToSpeechModel),
    textToSpeechSpeed: speechSpeed(stored.textToSpeechSpeed, defaults.textToSpeechSpeed),
    microphoneInputDevice: textOr(stored.microphoneInputDevice, defaults.microphoneInputDevice),
    liveCaptions: booleanOr(stored.liveCaptions, defaults.liveCaptions),
    talkOver: talkOver(stored, defaults.talkOver),
    // Users who had voice on before the setting existed keep the language they chose.
    followAppLanguage: 'followAppLanguage' in stored
      ? booleanOr(stored.followAppLanguage, defaults.followAppLanguage)
      : stored.enabled !== true,
    followSpeakerLanguage: booleanOr(stored.followSpeakerLanguage, defaults.followSpeakerLanguage),
    voiceSounds: booleanOr(stored.voiceSounds, defaults.voiceSounds),
    liveShortcut: typeof shortcut === 'string' && shortcut.trim() !== '' ? shortcut : defaults.liveShortcut,
    liveTarget: oneOf(stored.liveTarget, liveTargets, defaults.liveTarget),
    spokenNudges: booleanOr(stored.spokenNudges, defaults.spokenNudges),
    understandMeaning: booleanOr(stored.understandMeaning, defaults.understandMeaning),
    understandingModel: oneOf(stored.understandingModel, understandingModelSizes, defaults.understandingModel),
    pauseBeforeAnswer: oneOf(stored.pauseBeforeAnswer, pauseBeforeAnswerOptions, defaults.pauseBeforeAnswer),
  }
}

function parseAppearance(stored: unknown): AppearanceConfig {
  const defaults = defaultUserUiConfig().appearance
  if (!isRecord(stored)) return defaults
  return {
    density: oneOf(stored.density, densities, defaults.density),
    textSize: oneOf(stored.textSize, textSizes, defaults.textSize),
  }
}

function parseImages(stored: unknown): ImagesConfig {
  const defaults = defaultUserUiConfig().images
  if (!isRecord(stored)) return defaults
  return { reduction: oneOf(stored.reduction, imageReductionOptions, defaults.reduction) }
}

function parseNotifications(stored: unknown): NotificationPreferences {
  const defaults = defaultUserUiConfig().notifications
  if (!isRecord(stored)) return defaults
  const preferences = { ...defaults }
  for (const name of Object.keys(defaults) as Array<keyof NotificationPreferences>) {
    preferences[name] = booleanOr(stored[name], defaults[name])
  }
  return preferences
}

/** A complete record from a stored one: wrong fields take their defaults, missing sections theirs. */
export function normalizeUserUiConfig(stored: unknown): UserUiConfig {
  const record = isRecord(stored) ? stored : {}
  return {
    audio: parseAudio(record.audio),
    appearance: parseAppearance(record.appearance),
    images: parseImages(record.images),
    notifications: parseNotifications(record.notifications),
  }
}

/** The record kept as `text`; text that is missing or not JSON gives the defaults. */
export function parseUserUiConfig(text: string | null): UserUiConfig {
  if (text === null) return defaultUserUiConfig()
  try {
    return normalizeUserUiConfig(JSON.parse(text))
  } catch {
    return defaultUserUiConfig()
  }
}

/** The storage key for a user of a service, or null without a user. */
export function userUiConfigStorageKey(endpoint: string | null | undefined, userId: string | null | undefined): string | null {
  if (!userId) return null
  const base = (endpoint ?? '').trim().replace(/\/$/, '')
  return userUiConfigKeyPrefix + encodeURIComponent(`${base}:${userId}`)
}
