import type { VoiceModelStatus } from './voice-models'

// The voice settings page's rules that need no page: which rows are chosen, the recognition model
// sizes, the sample sentence of a voice, sizes in megabytes and the microphone list.

export const recognitionSizes = ['tiny', 'base', 'small', 'medium'] as const
export type RecognitionSize = typeof recognitionSizes[number]

export const liveShortcutChoices = [
  { value: 'Alt+Space', label: 'Alt+Space' },
  { value: 'Control+Alt+Space', label: 'Ctrl+Alt+Space' },
  { value: 'Super+Shift+Space', label: 'Super+Shift+Space' },
  { value: 'Control+Shift+Space', label: 'Ctrl+Shift+Space' },
] as const

const sampleSentences: Record<string, string> = {
  en: 'Hello. This is how I sound when I read your answers.',
  ru: 'Привет. Так звучит мой голос, когда я читаю ваши ответы.',
  de: 'Hallo. So klinge ich, wenn ich Ihre Antworten vorlese.',
  es: 'Hola. Así sueno cuando leo tus respuestas.',
  fr: 'Bonjour. Voici ma voix quand je lis vos réponses.',
  it: 'Ciao. Ecco come suono quando leggo le tue risposte.',
  pl: 'Cześć. Tak brzmię, kiedy czytam twoje odpowiedzi.',
}

/** The sentence a voice says when it is tried: by the primary subtag of its language, else English. */
export function sampleSentence(language: string | null): string {
  const primary = (language ?? '').toLowerCase().split(/[-_]/u)[0] ?? ''
  return sampleSentences[primary] ?? sampleSentences.en!
}

/** The rows with `selected` as the saved settings have it. */
export function withSelection(rows: readonly VoiceModelStatus[], speechToText: string, textToSpeech: string): VoiceModelStatus[] {
  return rows.map(row => ({
    ...row,
    selected: row.kind === 'speech-to-text' ? row.modelId === speechToText : row.kind === 'text-to-speech' && row.modelId === textToSpeech,
  }))
}

/** The language to keep once the catalog is known: the saved one when a voice speaks it. */
export function fixedLanguage(rows: readonly VoiceModelStatus[], language: string, textToSpeech: string): string {
  const voices = rows.filter(row => row.kind === 'text-to-speech')
  if (voices.some(row => row.language === language)) return language
  return voices.find(row => row.modelId === textToSpeech)?.language ?? voices[0]?.language ?? 'en'
}

/** Each language of the voices once, in catalog order. */
export function voiceLanguages(rows: readonly VoiceModelStatus[]): string[] {
  return [...new Set(rows.filter(row => row.kind === 'text-to-speech' && row.language).map(row => row.language!))]
}

/** A language named in itself, first letter upper-cased; the code when no name is known. */
export function ownLanguageName(code: string): string {
  try {
    const name = new Intl.DisplayNames([code], { type: 'language' }).of(code)
    if (!name || name === code) return code
    return name.charAt(0).toLocaleUpperCase(code) + name.slice(1)
  } catch {
    return code
  }
}

const mebibyte = 1024 * 1024
const gibibyte = 1024 * mebibyte

export function megabytes(bytes: number): string {
  return `${(bytes / mebibyte).toFixed(1)} MB`
}

/** Gigabytes with one decimal from 1 GiB up, else whole megabytes. */
export function modelFileSize(bytes: number): string {
  return bytes >= gibibyte ? `${(bytes / gibibyte).toFixed(1)} GB` : `${Math.round(bytes / mebibyte)} MB`
}

export interface RecognitionRow {
  row: VoiceModelStatus
  size: RecognitionSize
  englishOnly: boolean
}

const recognitionId = /^whisper-(tiny|base|small|medium)-(en|multilingual)$/u

export function recognitionRows(rows: readonly VoiceModelStatus[]): RecognitionRow[] {
  const found: RecognitionRow[] = []
  for (const row of rows) {
    const match = row.kind === 'speech-to-text' ? recognitionId.exec(row.modelId) : null
    if (match) found.push({ row, size: match[1] as RecognitionSize, englishOnly: match[2] === 'en' })
  }
  return found.sort((a, b) => recognitionSizes.indexOf(a.size) - recognitionSizes.indexOf(b.size))
}

/** The model the slider and the English-only switch point at. */
export function recognitionTarget(rows: readonly RecognitionRow[], sizeIndex: number, englishOnly: boolean, language: string): RecognitionRow | undefined {
  const size = recognitionSizes[sizeIndex]
  const wantsEnglish = englishOnly && language === 'en'
  return rows.find(entry => entry.size === size && entry.englishOnly === wantsEnglish)
}

export interface VoiceInputDevice {
  name: string
  isDefault: boolean
}

export interface MicrophoneItem {
  value: string
  label: string
}

type Label = (key: 'systemDefault' | 'systemDefaultNamed' | 'unavailable', name?: string) => string

/** "System default" first, then the devices; a saved device that is gone stays, marked unavailable. */
export function microphoneItems(devices: readonly VoiceInputDevice[], saved: string, label: Label): MicrophoneItem[] {
  const items: MicrophoneItem[] = [{ value: '', label: label('systemDefault') }]
  if (saved && !devices.some(device => device.name === saved)) items.push({ value: saved, label: label('unavailable', saved) })
  for (const device of devices) items.push({ value: device.name, label: device.isDefault ? label('systemDefaultNamed', device.name) : device.name })
  return items
}

export interface RecognitionDevice {
  backend?: string | null
  graphicsProcessor: string | null
  loadedOn: string | null
  gpuFailed: boolean
}

type DeviceText = (key: 'noBackend' | 'noGpu' | 'failed' | 'inUse' | 'nextLoad' | 'defaultGpu', values?: Record<string, string>) => string

/** Where recognition runs. A build for the processor only says so. */
export function runsOnText(device: RecognitionDevice, text: DeviceText): { text: string, onGpu: boolean } {
  const backend = device.backend ?? ''
  if (!backend || backend === 'CPU') return { text: text('noBackend'), onGpu: false }
  if (device.graphicsProcessor === null) return { text: text('noGpu', { backend }), onGpu: false }
  const graphics = `${device.graphicsProcessor || text('defaultGpu')} · ${backend}`
  if (device.gpuFailed) return { text: text('failed', { graphics }), onGpu: false }
  if (device.loadedOn === 'gpu') return { text: text('inUse', { graphics }), onGpu: true }
  return { text: text('nextLoad', { graphics }), onGpu: true }
}
