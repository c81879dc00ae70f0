import { computed, onMounted, ref, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { useServiceAuth } from '~/composables/useServiceAuth'
import { serviceApi } from '~/utils/service-api'
import type { TeamInvitation, TeamMember } from '~/utils/team-operations'
import { canManageTeam, invitationLink, messageOr, renameToSend, roleChangeToSend, teamLoadErrorText } from '~/utils/settings/team-page'

export interface ListedInvitation { id: string, email: string, role: string, expires_at: string }

/** The team page: the active team's summary, members and invitations, and one change at a time. */
export function useTeamSettings(appWebUrl: string) {
  const { t } = useI18n()
  const toast = useToast()
  const auth = useServiceAuth()
  const summaryRole = ref<string | null>(null)
  const members = ref<TeamMember[]>([])
  const invitations = ref<ListedInvitation[]>([])
  const loading = ref(false)
  const loaded = ref(false)
  const error = ref('')
  const busy = ref(false)
  const newTeamName = ref('')
  const inviteEmail = ref('')
  const lastLink = ref('')
  const drafts = ref<Record<string, string>>({})

  const activeTeam = computed(() => auth.activeTeam.value)
  const currentRole = computed<string | null>(() => summaryRole.value ?? (typeof activeTeam.value?.role === 'string' ? activeTeam.value.role : null))
  const manage = computed(() => canManageTeam(currentRole.value))
  const userId = computed(() => auth.user.value?.id ?? null)

  async function load(): Promise<void> {
    loading.value = true
    error.value = ''
    try {
      if (!activeTeam.value) {
        summaryRole.value = null
        members.value = []
        invitations.value = []
        return
      }
      const summary = await auth.getTeamSummary() as { data?: { role?: string }, team?: { role?: string } }
      const [listed, pending] = await Promise.all([auth.getTeamMembers(), auth.getTeamInvitations()])
      summaryRole.value = summary.team?.role ?? summary.data?.role ?? null
      members.value = listed.members
      invitations.value = Array.isArray(pending.data) ? pending.data as ListedInvitation[] : []
      loaded.value = true
    } catch (failure) {
      error.value = teamLoadErrorText(failure, t)
    } finally {
      loading.value = false
    }
  }

  /** Runs one change while no other runs; success toasts and loads again, failure sets the page's error. */
  async function change(work: () => Promise<unknown>, success: { title: string, description?: string }, fallback: string): Promise<boolean> {
    if (busy.value) return false
    busy.value = true
    error.value = ''
    try {
      await work()
      toast.add({ ...success, color: 'success', icon: 'i-lucide-check' })
      await load()
      return true
    } catch (failure) {
      error.value = messageOr(failure, fallback)
      return false
    } finally {
      busy.value = false
    }
  }

  async function createTeam(): Promise<void> {
    const name = newTeamName.value.trim()
    if (!name) return
    if (await change(() => auth.createTeam(name), { title: t('settingsPages.team.created') }, t('settingsPages.team.createFailed'))) newTeamName.value = ''
  }

  async function renameTeam(team: { id: string, name: string }): Promise<void> {
    const name = renameToSend(drafts.value[team.id], team.name)
    if (!name) return
    const renamed = await change(() => auth.updateTeam(team.id, name), {
      title: t('settingsPages.team.updated'), description: t('settingsPages.team.updatedText', { name }),
    }, t('settingsPages.team.updateFailed'))
    if (renamed) {
      const { [team.id]: _dropped, ...others } = drafts.value
      drafts.value = others
    }
  }

  async function invite(): Promise<void> {
    const email = inviteEmail.value.trim()
    if (!email) return
    await change(async () => {
      const { invitation } = await auth.createInvitation(email)
      lastLink.value = invitationLink(appWebUrl, invitation as TeamInvitation)
      inviteEmail.value = ''
    }, { title: t('settingsPages.team.invited'), description: t('settingsPages.team.invitedText') }, t('settingsPages.team.inviteFailed'))
  }

  const revoke = (id: string) => change(() => auth.revokeInvitation(id), { title: t('settingsPages.team.revoked') }, t('settingsPages.team.revokeFailed'))

  async function chooseRole(member: TeamMember, chosen: string): Promise<void> {
    const role = roleChangeToSend(member.role, chosen)
    if (!role) return
    await change(() => auth.updateMemberRole(member.userId, role), { title: t('settingsPages.team.roleUpdated') }, t('settingsPages.team.roleFailed'))
  }

  const removeMember = (member: TeamMember) => change(() => auth.removeMember(member.userId), { title: t('settingsPages.team.removed') }, t('settingsPages.team.removeFailed'))

  async function reconnect(): Promise<void> {
    if (busy.value) return
    busy.value = true
    try {
      await serviceApi().api('/auth/session/revalidate', { method: 'POST' })
      toast.add({ title: t('settingsPages.team.revalidated'), color: 'success', icon: 'i-lucide-check' })
      busy.value = false
      await load()
    } catch (failure) {
      const status = (failure as { status?: number, statusCode?: number })?.status ?? (failure as { statusCode?: number })?.statusCode
      if (status === 401) {
        await auth.logout()
        await navigateTo('/auth/login')
        return
      }
      error.value = messageOr(failure, t('settingsPages.team.revalidateFailed'))
    } finally {
      busy.value = false
    }
  }

  async function copyLink(): Promise<void> {
    try {
      await navigator.clipboard.writeText(lastLink.value)
      toast.add({ title: t('settingsPages.team.copied'), color: 'success', icon: 'i-lucide-clipboard-check' })
    } catch {
      toast.add({ title: t('settingsPages.team.copyFailed'), description: t('settingsPages.team.copyFailedText'), color: 'warning', icon: 'i-lucide-clipboard-x' })
    }
  }

  watch(() => activeTeam.value?.id, () => {
    lastLink.value = ''
    void load()
  })
  onMounted(load)

  return {
    auth, activeTeam, currentRole, manage, userId, members, invitations, loading, loaded, error, busy,
    newTeamName, inviteEmail, lastLink, drafts, load, createTeam, renameTeam, invite, revoke, chooseRole, removeMember, reconnect, copyLink,
  }
}
