import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

// The native program and the page read their identity from one file: the application configuration.
interface ApplicationConfiguration {
  identity: { productName: string, version: string }
  development: { url: string }
}
const configurationFile = fileURLToPath(new URL('../config/app.json', import.meta.url))
const configuration = JSON.parse(readFileSync(configurationFile, 'utf8')) as ApplicationConfiguration
const { productName, version } = configuration.identity

// A native build passes its own directories, so build trees side by side never share output.
const buildDir = process.env.QB_NUXT_BUILD_DIR
const outputDir = process.env.QB_WEB_OUTPUT_DIR

const settingsPages = [
  'about', 'appearance', 'backups', 'developer', 'execution', 'knowledge', 'local-models', 'mcp', 'models',
  'notifications', 'providers', 'services', 'shortcuts', 'skills', 'team', 'updates', 'voice',
]
// Every route the native scheme may be asked for directly gets its own copy of the shell.
const prerenderedRoutes = [
  '/', '/about', '/auth/login', '/auth/service-setup', '/connections', '/live', '/logs', '/profile',
  '/projects', '/projects/create', '/settings', ...settingsPages.map(page => `/settings/${page}`), '/updates',
]

const proseComponents = [
  'accordion', 'accordion-item', 'badge', 'callout', 'card', 'card-group', 'caution', 'code-collapse', 'code-group',
  'code-icon', 'code-preview', 'code-tree', 'collapsible', 'field', 'field-group', 'icon', 'kbd', 'note', 'prompt',
  'steps', 'tabs', 'tabs-item', 'tip', 'warning',
]
const pascalCase = (name: string) => name.split('-').map(part => part[0]!.toUpperCase() + part.slice(1)).join('')

export default defineNuxtConfig({
  compatibilityDate: '2026-12-01',
  ssr: false,
  telemetry: false,
  devtools: { enabled: false },
  typescript: { strict: true },
  ...(buildDir ? { buildDir } : {}),
  modules: ['@nuxt/ui', '@nuxtjs/mdc', '@pinia/nuxt', '@vueuse/nuxt'],
  nitro: {
    ...(outputDir ? { output: { dir: outputDir } } : {}),
    prerender: { routes: prerenderedRoutes, crawlLinks: false },
  },
  // Nothing but the interface answers its paths, so an unknown one shows the not-found page in place
  // instead of loading the document again. The entry module only imports the application, so the
  // window paints the start-up splash before the application's code runs rather than after it.
  // A link loads its page's code when pointed at or focused, not as soon as it shows: a window
  // keeps only the pages it opened.
  experimental: {
    serverPathFallback: false,
    asyncEntry: true,
    defaults: { nuxtLink: { prefetchOn: { visibility: false, interaction: true } } },
  },
  devServer: { port: Number(new URL(configuration.development.url).port) },
  css: ['~/assets/css/main.css'],
  appConfig: { productName, version },
  runtimeConfig: {
    public: {
      environment: 'production',
      desktopUpdateChannel: 'online',
      appTitle: productName,
      version,
      apiBase: 'http://localhost:5173/api/v1',
      appWebUrl: 'http://localhost:5174',
    },
  },
  app: {
    head: {
      title: productName,
      htmlAttrs: { lang: 'en' },
      meta: [{ name: 'viewport', content: 'width=device-width, initial-scale=1' }],
      link: [{ rel: 'icon', type: 'image/svg+xml', href: '/favicon.svg' }],
    },
  },
  // The interface is built and run without network: system font stacks, bundled icons only.
  ui: { fonts: false, theme: { colors: ['primary', 'secondary', 'success', 'info', 'warning', 'error', 'neutral'] } },
  colorMode: { preference: 'system', fallback: 'light', classSuffix: '', storageKey: 'nuxt-color-mode' },
  icon: {
    provider: 'none',
    fallbackToApi: false,
    serverBundle: false,
    // Icon names written in script files (tables of sections, places, actions) are bundled too.
    clientBundle: { scan: { globInclude: ['**/*.{vue,ts}'] }, sizeLimitKb: 512 },
  },
  hooks: {
    // A language chunk is fetched when its language is put in force, never ahead of time.
    'build:manifest'(manifest) {
      for (const entry of Object.values(manifest)) {
        if (entry.src && /(^|\/)i18n\/(?!en\.)[a-z]{2}\.ts$/.test(entry.src)) Object.assign(entry, { prefetch: false, preload: false })
      }
    },
  },
  mdc: {
    components: {
      prose: true,
      map: Object.fromEntries(proseComponents.map(name => [name, `Prose${pascalCase(name)}`])),
    },
    headings: { anchorLinks: { h1: false, h2: true, h3: true, h4: true, h5: false, h6: false } },
    highlight: {
      shikiEngine: 'oniguruma',
      theme: { default: 'github-light', light: 'material-theme-lighter', dark: 'github-dark' },
      langs: ['html', 'css', 'scss', 'sass', 'ts', 'js', 'cjs', 'vue', 'go', 'php', 'python', 'json', 'bash'],
    },
  },
})
