import { describe, expect, it } from 'vitest'
import {
  composerImagePayload, formatByteSize, imageName, imageReference, imageTypeOf, targetSize, toBase64, type ComposerImage,
} from '../../app/utils/research/composerImages'

describe('imageReference', () => {
  it.each([
    ['\'/home/ann/shots/Screen Shot.PNG\'', { path: '/home/ann/shots/Screen Shot.PNG' }],
    ['"~/Pictures/cat.jpeg"', { path: '~/Pictures/cat.jpeg' }],
    ['  file:///tmp/a.webp  ', { path: 'file:///tmp/a.webp' }],
    ['C:\\Users\\ann\\a.gif', { path: 'C:\\Users\\ann\\a.gif' }],
    ['d:/pictures/b.JPG', { path: 'd:/pictures/b.JPG' }],
    ['https://example.org/img/logo.png?size=2#top', { url: 'https://example.org/img/logo.png?size=2#top' }],
    ['HTTP://example.org/a.GIF', { url: 'HTTP://example.org/a.GIF' }],
  ])('%j is an image reference', (text, expected) => {
    expect(imageReference(text)).toEqual(expected)
  })

  it.each([
    ['/home/ann/notes.txt'],
    ['https://example.org/page?file=logo.png'],
    ['relative/cat.png'],
    ['"/home/ann/a.png\''],
    ['/home/ann/a.png\n/home/ann/b.png'],
    ['""'],
    ['ftp://example.org/a.png'],
    ['C:a.png'],
  ])('%j is not', (text) => {
    expect(imageReference(text)).toBeNull()
  })
})

describe('formatByteSize', () => {
  it.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '2 KB'], [1048575, '1024 KB'],
    [1048576, '1.0 MB'], [8388608, '8.0 MB'], [22020096, '21.0 MB'],
  ])('%d bytes read %j', (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text)
  })
})

describe('image names, types and sizes', () => {
  it.each([
    ['/home/ann/a.png', 'a.png'], ['C:\\x\\y\\b.jpg', 'b.jpg'], ['  spaced.gif ', 'spaced.gif'], ['dir/', 'image'], ['', 'image'],
  ])('the name of %j is %j', (given, name) => {
    expect(imageName(given)).toBe(name)
  })

  const riff = (kind: string) => new Uint8Array([...'RIFF'].map(c => c.charCodeAt(0)).concat([0, 0, 0, 0], [...kind].map(c => c.charCodeAt(0))))
  it.each([
    [new Uint8Array([137, 80, 78, 71, 13, 10]), 'image/png'],
    [new Uint8Array([255, 216, 255, 224]), 'image/jpeg'],
    [new Uint8Array([71, 73, 70, 56, 57, 97]), 'image/gif'],
    [riff('WEBP'), 'image/webp'],
    [riff('WAVE'), null],
    [new TextEncoder().encode('<svg xmlns='), null],
  ])('first bytes %# are %j', (head, type) => {
    expect(imageTypeOf(head)).toBe(type)
  })

  it.each([
    [4000, 3000, 'balanced', 2048, 1536],
    [3000, 4000, 'balanced', 1536, 2048],
    [4000, 3000, 'small', 1024, 768],
    [5000, 10, 'balanced', 2048, 4],
    [100000, 1, 'small', 1024, 1],
    [800, 600, 'balanced', 800, 600],
    [9000, 9000, 'original', 9000, 9000],
  ] as const)('%d×%d with %s is drawn at %d×%d', (width, height, reduction, toWidth, toHeight) => {
    expect(targetSize(width, height, reduction)).toEqual({ width: toWidth, height: toHeight })
  })

  it('writes Base64 in blocks that join to one text', () => {
    const bytes = new Uint8Array(32768 * 2 + 5).map((_, index) => index % 251)
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'))
  })
})

describe('the payload of a prepared image', () => {
  const image: ComposerImage = {
    key: 'k', name: 'a.png', mimeType: 'image/png', data: 'AAA', bytes: 10, originalBytes: 10, width: 2, height: 3,
    previewUrl: 'blob:x', source: 'paste',
  }
  it.each([
    [image, { name: 'a.png', mimeType: 'image/png', data: 'AAA', width: 2, height: 3, source: 'paste' }],
    [{ ...image, originalBytes: 99 }, { name: 'a.png', mimeType: 'image/png', data: 'AAA', width: 2, height: 3, originalBytes: 99, source: 'paste' }],
  ])('carries only what the service needs (%#)', (given, payload) => {
    expect(composerImagePayload(given)).toEqual(payload)
  })
})
