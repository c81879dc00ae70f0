import { onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'
import { translateMessage as t } from '../../../i18n/translate'
import type { SkillAction, SkillNameCheck, SkillsCatalog, SkillText, SkillToSave } from '../../utils/skills/skills-types'
import { serviceApi } from '../../utils/service-api'
import { servicePath } from '../../utils/service-address'
import { apiErrorText } from '../../utils/service-errors'

type Answer<T> = { data?: T }

/** The skills and rules of the application, or of a project when its id is given. */
export function useSkillsCatalog(projectId: MaybeRefOrGetter<string | null | undefined>) {
  const catalog = ref<SkillsCatalog | null>(null)
  const loading = ref(true)
  const busy = ref(false)
  const error = ref('')
  let disposed = false
  const project = () => toValue(projectId) || ''
  const base = () => (project() ? servicePath`/projects/${project()}/skills-and-rules` : '/skills-and-rules')
  const api = <T>(path: string, options?: Parameters<ReturnType<typeof serviceApi>['api']>[1]) => serviceApi().api<Answer<T>>(path, options)

  async function refresh(): Promise<void> {
    const asked = project()
    try {
      const data = (await api<SkillsCatalog>(base()))?.data
      if (disposed || asked !== project()) return
      if (data) catalog.value = { ...data, items: data.items ?? [], folders: data.folders ?? [] }
      error.value = ''
    } catch (failure) {
      if (asked === project()) error.value = apiErrorText(failure, t('skills.client.readFailed'))
    } finally {
      loading.value = false
    }
  }

  async function act(action: SkillAction): Promise<string | undefined> {
    busy.value = true
    try {
      const data = (await api<SkillsCatalog>(`${base()}/actions`, { method: 'POST', body: action }))?.data
      if (data) catalog.value = { ...data, items: data.items ?? [], folders: data.folders ?? [] }
      return undefined
    } catch (failure) {
      return apiErrorText(failure, t('skills.client.actFailed'))
    } finally {
      busy.value = false
    }
  }

  async function text(id: string): Promise<SkillText | undefined> {
    try {
      return (await api<SkillText>(`${base()}/text`, { query: { id } }))?.data
    } catch {
      return undefined
    }
  }

  async function checkName(name: string, folder: string | undefined, replace: boolean): Promise<SkillNameCheck | undefined> {
    const path = folder === undefined ? '/skills-and-rules/name-check' : `${base()}/name-check`
    try {
      return (await api<SkillNameCheck>(path, { query: { name, ...(folder !== undefined ? { folder } : {}), ...(replace ? { replace: 'true' } : {}) } }))?.data
    } catch {
      return undefined
    }
  }

  async function save(skill: SkillToSave): Promise<string | undefined> {
    busy.value = true
    try {
      await api(skill.folder === undefined ? '/skills-and-rules/skills' : `${base()}/skills`, { method: 'PUT', body: skill as unknown as Record<string, unknown> })
    } catch (failure) {
      return apiErrorText(failure, t('skills.client.saveFailed'))
    } finally {
      busy.value = false
    }
    await refresh()
    return undefined
  }

  watch(project, () => {
    catalog.value = null
    loading.value = true
    void refresh()
  }, { immediate: true })
  onScopeDispose(() => { disposed = true })

  return { catalog, loading, busy, error, refresh, act, text, checkName, save }
}
