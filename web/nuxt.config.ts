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

export default defineNuxtConfig({
  compatibilityDate: '2026-12-01',
  ssr: false,
  telemetry: false,
  devtools: { enabled: false },
  typescript: { strict: true },
  ...(buildDir ? { buildDir } : {}),
  nitro: outputDir ? { output: { dir: outputDir } } : {},
  devServer: { port: Number(new URL(configuration.development.url).port) },
  css: ['~/assets/css/main.css'],
  appConfig: { productName, version },
  app: {
    head: {
      title: productName,
      htmlAttrs: { lang: 'en' },
      meta: [{ name: 'color-scheme', content: 'light dark' }],
      link: [{ rel: 'icon', type: 'image/svg+xml', href: '/favicon.svg' }],
    },
  },
})
