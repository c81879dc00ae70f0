import { describe, expect, it } from 'vitest'
import { saveOptionsFor } from '../../shell/dialog'

describe('the save dialog for a suggested name', () => {
  it.each([
    ['one filter for tar.gz as a single extension', 'backup-2026.tar.gz', [{ name: 'TAR.GZ', extensions: ['tar.gz'] }]],
    ['the last extension of other names', 'report.v2.md', [{ name: 'MD', extensions: ['md'] }]],
    ['the case of the name', 'Notes.TXT', [{ name: 'TXT', extensions: ['TXT'] }]],
  ])('offers %s', (_name, fileName, filters) => {
    expect(saveOptionsFor(fileName)).toEqual({ defaultPath: fileName, filters })
  })

  it.each([
    ['no extension', 'README'],
    ['a hidden file', '.env'],
    ['a trailing dot', 'draft.'],
  ])('offers no filter for a name with %s', (_name, fileName) => {
    expect(saveOptionsFor(fileName)).toEqual({ defaultPath: fileName })
  })
})
