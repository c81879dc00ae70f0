import { describe, expect, it } from 'vitest'
// The compiler vue-i18n itself runs on every message.
import { baseCompile } from '@intlify/message-compiler'
import en from '../i18n/en'
import ru from '../i18n/ru'

type Tree = { [key: string]: string | Tree }

function leaves(tree: Tree, prefix = ''): Map<string, string> {
  const found = new Map<string, string>()
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') found.set(path, value)
    else for (const [inner, text] of leaves(value, path)) found.set(inner, text)
  }
  return found
}

const english = leaves(en)
const russian = leaves(ru)
const catalogues = [['English', english], ['Russian', russian]] as const

function placeholders(message: string): string[] {
  return [...new Set([...message.matchAll(/\{\s*(\w+)\s*\}/g)].map(match => match[1]!))].sort()
}

describe('message catalogues', () => {
  it('hold the same keys in both languages', () => {
    expect([...russian.keys()].sort()).toEqual([...english.keys()].sort())
  })

  it.each([...english.keys()])('%s has the same placeholders in both languages', (key) => {
    expect(placeholders(russian.get(key) ?? '')).toEqual(placeholders(english.get(key)!))
  })

  it('use camelCase keys two to five segments deep', () => {
    for (const [, messages] of catalogues) {
      for (const key of messages.keys()) expect(key).toMatch(/^[a-z][A-Za-z0-9]*(\.[a-z][A-Za-z0-9]*){1,4}$/)
    }
  })

  it.each(catalogues)('every %s message compiles and has no bare at-sign', (_language, messages) => {
    for (const [key, message] of messages) {
      const errors: string[] = []
      baseCompile(message, { onError: error => errors.push(error.message) })
      expect(errors, key).toEqual([])
      expect(message.replaceAll("{'@'}", ''), key).not.toContain('@')
    }
  })

  it('give Russian plural messages three forms (four for a zero form) and English ones two', () => {
    for (const [key, message] of english) {
      const englishForms = message.split(' | ').length
      if (englishForms === 1) continue
      expect(englishForms, key).toBe(2)
      expect([3, 4], key).toContain(russian.get(key)!.split(' | ').length)
    }
  })
})
