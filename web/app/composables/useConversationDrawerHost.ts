import type { Ref } from 'vue'
import { sharedState } from '../utils/shared-state'

/**
 * True while a conversation drawer is mounted in the layout's host. Thread links are opened in the
 * drawer, and the narrow "Conversation" tab shows, only while it is; until then they open the
 * project's thread page.
 */
export function useConversationDrawerMounted(): Ref<boolean> {
  return sharedState('conversation-drawer-mounted', () => false)
}
