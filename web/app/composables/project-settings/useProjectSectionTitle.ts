import { computed } from 'vue'
import { useI18n } from 'vue-i18n'

/** The label of a project settings section, also as the document title. */
export function useProjectSectionTitle(slug: string) {
  const { t } = useI18n()
  const title = computed(() => t(`settings.sections.project.${slug}.label`))
  useHead({ title: computed(() => t('settings.pageTitle', { page: title.value })) })
  return title
}
