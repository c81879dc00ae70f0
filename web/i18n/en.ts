// English: part of the main script and the fallback for every other language.
export default {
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
}
