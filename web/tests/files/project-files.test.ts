import { describe, expect, it } from 'vitest'
import { fileLanguage, fileSizeText, mediaKind, mediaType, parentPath, projectFilesRoute, routeFilePath } from '../../app/utils/project-files'

describe('media kinds', () => {
  it.each([
    ['logo.PNG', 'image'], ['docs/shot.svg', 'image'], ['clip.webm', 'video'], ['talk.Wav', 'audio'], ['a/b/song.flac', 'audio'],
    ['.env', null], ['.png', null], ['README', null], ['src/main.ts', null], ['archive.png.txt', null], ['folder.mp4/inner', null],
  ])('%s is %s', (path, kind) => {
    expect(mediaKind(path)).toBe(kind)
  })

  it('types a page-like image by its extension only', () => {
    expect([mediaType('x.svg'), mediaType('x.html'), mediaType('x.mp3')]).toEqual(['image/svg+xml', 'application/octet-stream', 'audio/mpeg'])
  })

  it.each([['src/App.VUE', 'vue'], ['Makefile', 'md'], ['.env', 'md'], ['notes.md', 'md']])('highlights %s as %s', (path, language) => {
    expect(fileLanguage(path)).toBe(language)
  })
})

describe('file routes', () => {
  it.each([
    ['.', '/projects/p%201/files'],
    ['src/main.ts', '/projects/p%201/files/src/main.ts'],
    ['a b/#x?.md', '/projects/p%201/files/a%20b/%23x%3F.md'],
    ['..', null], ['a/../b', null], ['./a', null], ['/etc/passwd', null], ['a//b', null], ['a/', null],
    ['a\\b', null], ['a\u0000b', null], ['line\nbreak', null], ['', null],
  ])('%j opens %s', (path, route) => {
    expect(projectFilesRoute('p 1', path)).toBe(route)
  })

  it.each([[undefined, '.'], [[], '.'], [['src', 'main.ts'], 'src/main.ts'], ['README.md', 'README.md']])('route %j names %s', (param, path) => {
    expect(routeFilePath(param)).toBe(path)
  })

  it.each([['src/main.ts', 'src'], ['README.md', '.'], ['a/b/c', 'a/b']])('the parent of %s is %s', (path, parent) => {
    expect(parentPath(path)).toBe(parent)
  })
})

describe('size texts', () => {
  it.each([[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [512 * 1024, '512.0 KB'], [1.5 * 1024 * 1024, '1.5 MB'], [1024 * 1024 + 1, '1.0 MB']])('%d bytes read %s', (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text)
  })
})
