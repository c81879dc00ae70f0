import { isDesktopShell } from '~~/shell/bridge'
import { LogLevel, writeLog } from '~~/shell/log'
import {
  createUiDiagnosticReporter,
  installUiDiagnosticHandlers,
  useUiDiagnosticReporter,
} from '~/utils/ui-diagnostics'

export default defineNuxtPlugin((nuxtApp) => {
  const reporter = createUiDiagnosticReporter(
    record => writeLog(LogLevel.Error, record, 'webview'),
    isDesktopShell(),
  )
  useUiDiagnosticReporter(reporter)
  installUiDiagnosticHandlers(nuxtApp.vueApp, window, reporter)
})
