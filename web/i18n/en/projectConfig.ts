// The project configuration store's failures.
export default {
  errors: {
    fetch: 'Failed to fetch project configurations',
    set: 'Failed to set project configuration',
    setMany: 'Failed to set project configurations',
    update: 'Failed to update project configuration',
    delete: 'Failed to delete project configuration',
  },
}
