import { useServiceProfileRegistry } from '../composables/useServiceProfileRegistry'
import { useAccessStore } from '../stores/access'
import { translateMessage } from '../../i18n/translate'
import type { Translate } from './model-options'

export interface SettingsSection {
  /** Path segment under the base; empty for the group's first page at the base itself. */
  slug: string
  icon: string
  label: string
  keywords: string
  /** The page fills the whole height instead of a scrolling column. */
  fill?: boolean
}

export interface SettingsSectionGroup {
  title: string
  sections: SettingsSection[]
}


type SectionSpec = [slug: string, icon: string, fill?: 'fill']

/** The element the settings shell keeps for a page's own action buttons. */
export const settingsPageActionsId = 'settings-page-actions'

const appGroups: Array<{ title: string, sections: SectionSpec[] }> = [
  { title: 'app', sections: [['', 'i-lucide-settings'], ['appearance', 'i-lucide-palette'], ['shortcuts', 'i-lucide-keyboard'], ['voice', 'i-lucide-mic'], ['notifications', 'i-lucide-bell'], ['developer', 'i-lucide-code-xml']] },
  {
    title: 'service',
    sections: [
      ['providers', 'i-lucide-plug'], ['models', 'i-lucide-cpu'], ['execution', 'i-lucide-bot'], ['skills', 'i-lucide-sparkles', 'fill'], ['mcp', 'i-lucide-unplug', 'fill'],
      ['knowledge', 'i-lucide-book-open'], ['local-models', 'i-lucide-hard-drive'], ['backups', 'i-lucide-database-backup'],
    ],
  },
  { title: 'connections', sections: [['services', 'i-lucide-activity']] },
  { title: 'about', sections: [['team', 'i-lucide-users'], ['updates', 'i-lucide-download'], ['about', 'i-lucide-info']] },
]

const projectGroups: Array<{ title: string, sections: SectionSpec[] }> = [
  { title: 'project', sections: [['', 'i-lucide-info'], ['repository', 'i-lucide-folder-git-2']] },
  {
    title: 'agents',
    sections: [['safety', 'i-lucide-shield-check'], ['skills', 'i-lucide-sparkles', 'fill'], ['mcp', 'i-lucide-unplug', 'fill'], ['models', 'i-lucide-cpu'], ['budgets', 'i-lucide-gauge'], ['knowledge', 'i-lucide-book-open']],
  },
  { title: 'advanced', sections: [['storage', 'i-lucide-database'], ['keys', 'i-lucide-braces'], ['danger', 'i-lucide-triangle-alert']] },
]

/** The catalogue key segment of a slug: "general" for the empty slug, camelCase otherwise. */
export function sectionKey(slug: string): string {
  if (!slug) return 'general'
  return slug.replace(/-([a-z0-9])/g, (_match, letter: string) => letter.toUpperCase())
}

function buildSection(area: 'app' | 'project', [slug, icon, fill]: SectionSpec, t: Translate): SettingsSection {
  const key = `settings.sections.${area}.${sectionKey(slug)}`
  return { slug, icon, label: t(`${key}.label`), keywords: t(`${key}.keywords`), ...(fill ? { fill: true } : {}) }
}

/** The application's settings sections for a service of that name; local models only when permitted. */
export function appSettingsSections(serviceName: string | null | undefined, canSeeLocalModels: boolean, t: Translate = translateMessage): SettingsSectionGroup[] {
  return appGroups.map((group) => {
    const title = group.title === 'service'
      ? (serviceName ? t('settings.sections.groups.serviceNamed', { name: serviceName }) : t('settings.sections.groups.service'))
      : t(`settings.sections.groups.${group.title}`)
    const specs = group.sections.filter(([slug]) => slug !== 'local-models' || canSeeLocalModels)
    return { title, sections: specs.map(spec => buildSection('app', spec, t)) }
  })
}

/** The application's sections for the active profile and the user's permission to see local models. */
export function currentAppSettingsSections(t: Translate = translateMessage): SettingsSectionGroup[] {
  const profile = useServiceProfileRegistry().activeProfile.value
  return appSettingsSections(profile?.name, useAccessStore().can('host:local-models'), t)
}

export function projectSettingsSections(t: Translate = translateMessage): SettingsSectionGroup[] {
  return projectGroups.map(group => ({
    title: t(`settings.sections.groups.${group.title}`),
    sections: group.sections.map(spec => buildSection('project', spec, t)),
  }))
}

export function projectSettingsBase(projectId: string): string {
  return `/projects/${encodeURIComponent(projectId)}/config`
}

export function sectionPath(base: string, section: Pick<SettingsSection, 'slug'>): string {
  return section.slug ? `${base}/${section.slug}` : base
}

function withoutTrailingSlash(path: string): string {
  return path.replace(/\/+$/, '')
}

/** The section whose path is the current path, ignoring trailing slashes. */
export function currentSettingsSection(groups: SettingsSectionGroup[], base: string, currentPath: string): { group: SettingsSectionGroup, section: SettingsSection } | null {
  const current = withoutTrailingSlash(currentPath)
  for (const group of groups) {
    for (const section of group.sections) {
      if (withoutTrailingSlash(sectionPath(base, section)) === current) return { group, section }
    }
  }
  return null
}

/** The groups with the sections whose label and keywords contain the query; empty groups dropped. */
export function filterSettingsSections(groups: SettingsSectionGroup[], query: string): SettingsSectionGroup[] {
  const needle = query.trim().toLowerCase()
  if (!needle) return groups
  return groups
    .map(group => ({ ...group, sections: group.sections.filter(section => `${section.label} ${section.keywords}`.toLowerCase().includes(needle)) }))
    .filter(group => group.sections.length > 0)
}

/** The test id of a section's link. */
export function sectionTestId(section: Pick<SettingsSection, 'slug'>): string {
  return `settings-section-${section.slug || 'general'}`
}

/**
 * Where a key pressed on the focused link at `index` of `count` links moves the focus: another
 * link's index, -1 for the search field, or null when the key is not the navigation's.
 */
export function linkKeyTarget(key: string, index: number, count: number, modified: boolean): number | null {
  if (modified || count === 0) return null
  const clamp = (value: number) => Math.min(Math.max(value, 0), count - 1)
  switch (key) {
    case 'ArrowDown': return clamp(index + 1)
    case 'ArrowUp': return index === 0 ? -1 : clamp(index - 1)
    case 'Home': return 0
    case 'End': return count - 1
    default: return null
  }
}

/** The link Arrow Down in the search field focuses: the first shown when searching, else the current one. */
export function searchFieldDownTarget(query: string, currentIndex: number): number {
  return query.trim() ? 0 : Math.max(currentIndex, 0)
}
