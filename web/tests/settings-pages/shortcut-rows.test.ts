import { describe, expect, it } from 'vitest'
import { shortcutRows } from '../../app/utils/settings/shortcut-rows'

describe('the shortcuts page rows', () => {
  it.each([[true, true], [false, false]])('in the desktop shell (%s) the Talk live row shows: %s', (desktop, shown) => {
    const names = shortcutRows(desktop).map(row => row.name)
    expect(names.includes('live')).toBe(shown)
    expect(names).toEqual(expect.arrayContaining(['search', 'settings', 'rail', 'assistant', 'send', 'newline']))
  })
})
