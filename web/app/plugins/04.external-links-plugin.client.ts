import { isDesktopShell } from '~~/shell/bridge'
import { openUrl } from '~~/shell/opener'
import { decideLinkClick } from '~/utils/external-links'

export default defineNuxtPlugin({
  name: 'external-links-plugin',
  setup() {
    if (!isDesktopShell()) return
    document.addEventListener('click', (event) => {
      const anchor = event.target instanceof Element ? event.target.closest('a[href]') : null
      if (!anchor) return
      const decision = decideLinkClick({
        defaultPrevented: event.defaultPrevented,
        button: event.button,
        href: anchor.getAttribute('href'),
        hasDownload: anchor.hasAttribute('download'),
      }, window.location.href)
      if (decision.kind === 'leave') return
      event.preventDefault()
      if (decision.kind === 'open') {
        openUrl(decision.url).catch(() => console.error('A link could not be opened in the system browser'))
      }
    })
  },
})
