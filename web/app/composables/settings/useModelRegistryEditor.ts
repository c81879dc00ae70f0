import { useI18n } from 'vue-i18n'
import { useModelTest } from '~/composables/settings/useModelTest'
import { useAppConfigStore } from '~/stores/app-config'
import {
  emptyChoice, registryRefusal, registryRoles, registryRolesOf, registryRolesPayload, type RegistryRole, type RegistryRoles,
} from '~/utils/settings/model-roles'

/** The registry editor: choose, fill, save or delete one named role-to-model set at a time. */
export function useModelRegistryEditor() {
  const { t } = useI18n()
  const toast = useToast()
  const appConfig = useAppConfigStore()
  const modelTest = useModelTest()
  const selectedId = ref<string | null>(null)
  const name = ref('')
  const roles = ref<RegistryRoles>(registryRolesOf(null))
  const loading = ref(true)
  const busy = ref(false)
  const error = ref('')

  const roleName = (role: RegistryRole) => t(`modelSettings.registries.roles.${role}`)

  // Loading assigns the roles whole, so no provider change clears a stored model.
  function select(id: string | null): void {
    const registry = appConfig.modelRegistries.find(candidate => candidate.id === id) ?? null
    selectedId.value = registry?.id ?? null
    name.value = registry?.name ?? ''
    roles.value = registryRolesOf(registry)
    error.value = ''
  }

  onMounted(async () => {
    await Promise.all([appConfig.getProviders(), appConfig.fetchModelRegistries()])
    select(appConfig.modelRegistries[0]?.id ?? null)
    loading.value = false
  })

  function clearRole(role: RegistryRole): void {
    roles.value = { ...roles.value, [role]: emptyChoice() }
  }

  async function save(): Promise<void> {
    if (busy.value || !name.value.trim()) return
    const refusal = registryRefusal(roles.value)
    if (refusal) {
      error.value = t(`modelSettings.registries.${refusal.key}`, { role: roleName(refusal.role) })
      return
    }
    busy.value = true
    error.value = ''
    try {
      const saved = await appConfig.saveModelRegistry({ name: name.value.trim(), roles: registryRolesPayload(roles.value) }, selectedId.value ?? undefined)
      if (!saved) {
        error.value = appConfig.error || t('modelSettings.registries.saveFailed')
        return
      }
      select(saved.id)
      toast.add({ title: t('modelSettings.registries.saved'), color: 'success' })
    } finally {
      busy.value = false
    }
  }

  async function remove(): Promise<void> {
    const id = selectedId.value
    if (busy.value || !id) return
    if (!window.confirm(t('modelSettings.registries.confirmDelete', { name: name.value }))) return
    busy.value = true
    error.value = ''
    try {
      if (!(await appConfig.deleteModelRegistry(id))) {
        error.value = appConfig.error || t('modelSettings.registries.deleteFailed')
        return
      }
      select(appConfig.modelRegistries[0]?.id ?? null)
      toast.add({ title: t('modelSettings.registries.deleted'), color: 'success' })
    } finally {
      busy.value = false
    }
  }

  function test(role: RegistryRole): void {
    const { provider, model } = roles.value[role]
    if (provider && model) void modelTest(provider, model)
  }

  return { appConfig, roles, registryRoles, roleName, selectedId, name, loading, busy, error, select, clearRole, save, remove, test }
}
