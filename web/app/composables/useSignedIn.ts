/** Whether a user is signed in to the active service; the session layer keeps it current. */
export function useSignedIn() {
  return useState<boolean>('signed-in', () => false)
}
