// The browser of the service computer's folders.
export default {
  placeholder: 'Select a service directory',
  browse: 'Browse',
  title: 'Choose service directory',
  loading: 'Loading directories…',
  empty: 'No subdirectories',
  failed: 'Unable to browse this directory',
  select: 'Select this directory',
  cancel: 'Cancel',
}
