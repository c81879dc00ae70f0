import { describe, expect, it } from 'vitest'
import { settingsModalPath, type GuardedRoute } from '../app/utils/settings-modal'

function route(fullPath: string, name: string | undefined, matchedNames: unknown[] = name ? [name] : []): GuardedRoute {
  const url = new URL(fullPath, 'http://interface.test')
  return { path: url.pathname, name, matchedNames, query: Object.fromEntries(url.searchParams), hash: url.hash }
}

const appearance = route('/settings/appearance', 'settings-appearance', [undefined, 'settings-appearance'])
const project = route('/v2/projects/p1/plan', 'v2-projects-id-plan')

describe('links to settings pages', () => {
  it.each([
    // name, target, current, signed in, modal path
    ['from a project page open the modal', appearance, project, true, '/settings/appearance'],
    ['to the general page open the modal on /settings', route('/settings/', 'settings', [undefined, 'settings']), project, true, '/settings'],
    ['while signed out navigate', appearance, project, false, null],
    ['from another settings page navigate', appearance, route('/settings/models', 'settings-models'), true, null],
    ['with a query navigate', route('/settings/appearance?tab=1', 'settings-appearance'), project, true, null],
    ['with a hash navigate', route('/settings/appearance#fonts', 'settings-appearance'), project, true, null],
    ['on a first load navigate', appearance, route('/', undefined, []), true, null],
    ['that match no settings page navigate', route('/settings/nothing', undefined, []), project, true, null],
    ['from the sign-in page navigate', appearance, route('/auth/login', 'auth-login'), true, null],
    ['from the about page navigate', appearance, route('/about', 'about'), true, null],
    ['from the Live window navigate', appearance, route('/live', 'live'), true, null],
    ['from the connections page navigate', appearance, route('/connections', 'connections'), true, null],
    ['to a page outside settings navigate', route('/projects', 'projects'), project, true, null],
    ['from a page that only begins like a settings path open the modal', appearance, route('/settingsx', 'x'), true, '/settings/appearance'],
  ])('%s', (_name, to, from, signedIn, expected) => {
    expect(settingsModalPath(to, from, signedIn)).toBe(expected)
  })
})
