// English: part of the main script and the fallback for every other language.
import settings from './en/settings'
import palette from './en/palette'
import notifications from './en/notifications'
import layout from './en/layout'
import workspace from './en/workspace'
import conversation from './en/conversation'
import services from './en/services'
import approvals from './en/approvals'
import home from './en/home'
import settingsPages from './en/settingsPages'
import modelSettings from './en/modelSettings'
import directoryPicker from './en/directoryPicker'
import projects from './en/projects'
import backup from './en/backup'
import moves from './en/moves'
import welcome from './en/welcome'
import execution from './en/execution'
import decisions from './en/decisions'
import { live, pageTitles, settingsVoice, voice, voiceLive } from './en/voice'
import notes from './en/notes'
import noteViews from './en/noteViews'
import ideas from './en/ideas'
import work from './en/work'
import jobs from './en/jobs'
import mcp from './en/mcp'
import artifacts from './en/artifacts'
import runPanel from './en/runPanel'
import thread from './en/thread'
import runActivity from './en/runActivity'
import runTodo from './en/runTodo'
import skills from './en/skills'
import projectConfig from './en/projectConfig'
import projectSettings from './en/projectSettings'
import projectRepository from './en/projectRepository'
import reviewPage from './en/reviewPage'
import plan from './en/plan'
import progress from './en/progress'
import tasks from './en/tasks'
import reports from './en/reports'
import projectFiles from './en/projectFiles'

export default {
  settings: { ...settings, ...settingsVoice },
  palette,
  notifications,
  layout,
  workspace,
  conversation,
  services,
  approvals,
  home,
  settingsPages,
  modelSettings,
  directoryPicker,
  projects,
  backup,
  moves,
  welcome,
  execution,
  decisions,
  voice,
  live,
  voiceLive,
  pageTitles,
  notes,
  noteViews,
  ideas,
  work,
  jobs,
  mcp,
  artifacts,
  runPanel,
  thread,
  runActivity,
  runTodo,
  skills,
  projectConfig,
  projectSettings,
  projectRepository,
  reviewPage,
  plan,
  progress,
  tasks,
  reports,
  projectFiles,
  native: {
    aboutQuorbital: 'About Quorbital',
    checkForUpdates: 'Check for updates...',
    serviceConnections: 'Service connections...',
    edit: 'Edit',
    view: 'View',
    commandPalette: 'Search and Commands',
    threadPanel: 'Thread Panel',
    assistantPanel: 'Assistant Panel',
    talkLive: 'Talk live',
    needs: 'What needs me?',
    needsWithCount: 'What needs me? · {count}',
    openApp: 'Open Quorbital',
    quitApp: 'Quit Quorbital',
  },
  common: {
    version: 'Version {version}',
    backHome: 'Back to the start page',
    language: 'Language',
    close: 'Close',
  },
  auth: {
    welcomeTo: 'Welcome to',
    invitationHint: 'Sign in with the invited email to accept this team invitation.',
    signIn: 'Sign in',
    newTo: 'New to Quorbital? Choose',
    createAccount: 'Create account',
    onSecurePage: 'on the secure sign-in page.',
    invitationAfterSignIn: 'The invitation is accepted after sign-in and is bound to your invited email.',
    continuing: 'Continuing...',
    browserNotOpened: 'The browser could not be opened',
    openAddressByHand: 'Open this address in any browser to sign in. Quorbital continues as soon as you approve it.',
    signInAddress: 'Sign-in address',
    copy: 'Copy',
    copied: 'Copied',
    copyFailed: 'Copying failed: select the address and copy it by hand.',
  },
  pages: {
    thread: 'Thread',
    review: 'Review',
    projects: 'Projects',
    createProject: 'New project',
    ideas: 'Ideas',
    note: 'Note',
    kinds: 'Kinds',
    kind: 'Kind',
    plan: 'Plan',
    step: 'Step',
    progress: 'Progress',
    work: 'Work',
    board: 'Board',
    reports: 'Reports',
    files: 'Files',
    projectSettings: 'Project settings',
    settings: 'Settings',
    profile: 'Profile',
    connections: 'Service connections',
    updates: 'Updates',
    logs: 'Logs',
    live: 'Live',
  },
  settingsModal: {
    title: 'Settings',
    description: 'App settings',
    close: 'Close settings',
  },
  activity: {
    downloads: {
      downloaded: '{name} downloaded',
      notDownloaded: '{name} was not downloaded',
      didNotFinish: 'The download did not finish.',
      embeddingModelName: 'the embedding model',
      understandingModelName: 'the understanding model',
      embeddingModelTitle: 'Embedding model',
      understandingModelTitle: 'Understanding model',
      checkingOne: 'Checking {name}',
      downloadingOne: 'Downloading {name}',
      downloadingSeveral: 'Downloading {count} model | Downloading {count} models',
    },
  },
  msg: {
    theShortcutCouldNotBeSet: 'The shortcut could not be set.',
  },
  budget: {
    lines: {
      cost: 'Cost',
      activeTime: 'Active time',
      modelCalls: 'Model calls',
      notLimited: 'Not limited',
      priceUnknown: 'Price unknown · limit {limit}',
      spentNotLimited: '{spent} · not limited',
      spentOf: '{spent} of {limit}',
    },
    time: {
      minutes: '{n} min',
      hours: '{h} h',
      hoursMinutes: '{h} h {m} min',
    },
    tokens: 'Tokens: {prompt} in · {completion} out',
    spentNote: 'Its {limit} budget is spent. Work, plan and proof are kept.',
    errors: {
      amount: 'Enter an amount above 0.',
      minutes: 'Enter minutes above 0.',
      wholeNumber: 'Enter a whole number above 0.',
      positiveOrNone: 'A positive amount, or none',
    },
    fields: {
      cost: 'Cost (USD)',
      activeTime: 'Active time (minutes)',
      modelCalls: 'Model calls',
      limit: 'Limit',
      notLimited: 'Not limited',
    },
  },
  modelPicker: {
    label: 'Model',
    provider: 'Provider',
    selectProvider: 'Select a provider',
    selectModel: 'Select a model',
    filter: 'Filter by name or id…',
    noMatches: 'No models match',
    options: {
      unavailable: '{label} (unavailable)',
      notListed: '{label} (not listed)',
    },
    errors: {
      read: 'The model list could not be read.',
      refresh: 'The model list could not be refreshed.',
      context: 'The context window could not be saved.',
      setting: 'The setting could not be saved.',
    },
    details: {
      unavailable: 'Unavailable: missing from the latest list',
      notInList: 'Not in the provider list',
      tokens: '{count} tokens',
      prices: '{parts} per 1M tokens',
      priceIn: 'in {value}',
      priceOut: 'out {value}',
      cacheRead: 'cache read {value}',
      cacheWrite: 'cache write {value}',
      pricesUnknown: 'Prices unknown',
      readsImages: 'Reads images',
      useDetected: 'Use detected',
      contextWindow: 'Context window',
      set: 'Set',
      listUpdated: 'List updated {when}',
      listNotLoaded: 'List not loaded yet',
      refresh: 'Refresh',
      refreshFailed: 'Last refresh failed: {error}',
    },
    sources: {
      provider: 'Detected',
      default: 'Default',
      override: 'Set by you',
    },
  },
  modelPanel: {
    modes: {
      main: 'Model',
      registry: 'Registry',
    },
    errors: {
      selectModel: 'Select a model for the project main model.',
      selectProvider: 'Select a provider for the project main model.',
      selectRegistry: 'Select a model registry for registry mode.',
      projectSaveFailed: 'Unable to save project model settings.',
      appSaveFailed: 'Unable to save app model settings.',
    },
    toasts: {
      projectSaved: 'Project model settings saved',
      projectFailed: 'Unable to update project model',
      appSaved: 'App model settings saved',
      appFailed: 'Unable to update app model',
    },
  },
}
