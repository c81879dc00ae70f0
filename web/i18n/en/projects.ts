// Project rows as the home page and the projects list show them.
export default {
  rows: {
    project: 'Project',
    service: 'Service',
    runs: 'Runs',
    lastActivity: 'Last activity',
    needYou: '{count} need you',
    running: '{count} running',
    actionsFor: 'Actions for {name}',
    settingsOf: 'Settings of {name}',
    edit: 'Edit',
    backup: 'Download backup',
    share: 'Share with team…',
    makePrivate: 'Make private…',
    moveElsewhere: 'Move to another service…',
    delete: 'Delete…',
    deleteConfirm: 'Delete',
    deleteTitle: 'Are you sure?',
    deleteText: 'Delete project \'{name}\'?',
    deleteFailed: 'The project could not be deleted',
  },
}
