import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

// The first-launch guide: whether it was seen, for which services, and what it shows now.

export const welcomeStorageKey = 'quorbital:welcome:v1'

export type WelcomeGuideMode = 'all' | 'setup' | 'start'

export interface WelcomeGuide {
  mode: WelcomeGuideMode
  profileId: string
  projectId?: string
}

export interface WelcomeRecord {
  firstLaunchSeen: boolean
  seenProfiles: string[]
  guide: WelcomeGuide | null
}

const guideModes: readonly string[] = ['all', 'setup', 'start']

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function guideOf(value: unknown): WelcomeGuide | null {
  if (!isRecord(value) || typeof value.mode !== 'string' || !guideModes.includes(value.mode) || typeof value.profileId !== 'string') return null
  const guide: WelcomeGuide = { mode: value.mode as WelcomeGuideMode, profileId: value.profileId }
  if (typeof value.projectId === 'string') guide.projectId = value.projectId
  return guide
}

/** Reads a stored record tolerantly: whatever does not fit falls back to its default. */
export function parseWelcomeRecord(value: unknown): WelcomeRecord {
  if (!isRecord(value)) return { firstLaunchSeen: false, seenProfiles: [], guide: null }
  return {
    firstLaunchSeen: value.firstLaunchSeen === true,
    seenProfiles: Array.isArray(value.seenProfiles) ? value.seenProfiles.filter((id): id is string => typeof id === 'string') : [],
    guide: guideOf(value.guide),
  }
}

function readStored(): WelcomeRecord {
  try {
    const text = window.localStorage.getItem(welcomeStorageKey)
    return parseWelcomeRecord(text === null ? null : JSON.parse(text))
  } catch {
    return parseWelcomeRecord(null)
  }
}

function writeStored(record: WelcomeRecord): void {
  try {
    window.localStorage.setItem(welcomeStorageKey, JSON.stringify(record))
  } catch {
    // A storage that cannot be written keeps the guide for this window only.
  }
}

export const useWelcomeStore = defineStore('welcome', () => {
  const record = ref<WelcomeRecord>(readStored())
  const guide = computed(() => record.value.guide)
  const revealed = ref(0)

  function open(mode: WelcomeGuideMode, profileId: string, projectId?: string): void {
    const seenProfiles = record.value.seenProfiles.includes(profileId) ? record.value.seenProfiles : [...record.value.seenProfiles, profileId]
    record.value = {
      firstLaunchSeen: record.value.firstLaunchSeen || mode === 'all',
      seenProfiles,
      guide: projectId === undefined ? { mode, profileId } : { mode, profileId, projectId },
    }
    writeStored(record.value)
    revealed.value += 1
  }

  /** Opens the guide for a first launch (every step) or a service not seen before (its set-up). */
  function check(profileId: string): void {
    if (!record.value.firstLaunchSeen) open('all', profileId)
    else if (!record.value.seenProfiles.includes(profileId)) open('setup', profileId)
  }

  function projectCreated(profileId: string, projectId: string): void {
    open('start', profileId, projectId)
  }

  function show(profileId: string): void {
    open('all', profileId)
  }

  return { record, guide, revealed, check, projectCreated, show }
})
