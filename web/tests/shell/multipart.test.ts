import { describe, expect, it } from 'vitest'
import { encodeForm } from '../../shell/multipart'

// Forms encoded as the multipart/form-data body a browser sends.
const text = async (form: FormData) => new TextDecoder().decode(await encodeForm(form, 'B').body.arrayBuffer())

describe('a form as a multipart body', () => {
  it.each([
    ['a text field, its line breaks as CRLF', [['note', 'one\ntwo\rthree\r\nfour']],
      '--B\r\nContent-Disposition: form-data; name="note"\r\n\r\none\r\ntwo\r\nthree\r\nfour\r\n--B--\r\n'],
    ['quotes and line breaks of names escaped', [['a"b\nc', 'v']],
      '--B\r\nContent-Disposition: form-data; name="a%22b%0Ac"\r\n\r\nv\r\n--B--\r\n'],
    ['a file with its name and type', [['f', new File(['<x>'], 'say "hi"\r.txt', { type: 'text/plain' })]],
      '--B\r\nContent-Disposition: form-data; name="f"; filename="say %22hi%22%0D.txt"\r\nContent-Type: text/plain\r\n\r\n<x>\r\n--B--\r\n'],
    ['an empty form as the closing line only', [], '--B--\r\n'],
  ] as Array<[string, Array<[string, string | File]>, string]>)('encodes %s', async (_case, fields, expected) => {
    const form = new FormData()
    for (const [name, value] of fields) form.append(name, value)
    expect(await text(form)).toBe(expected)
  })

  it('names the boundary in the content type, a new one for each form', () => {
    const first = encodeForm(new FormData())
    const second = encodeForm(new FormData())
    expect(first.contentType).toMatch(/^multipart\/form-data; boundary=-{4}QuorbitalFormBoundary[0-9a-f]{32}$/)
    expect(second.contentType).not.toBe(first.contentType)
  })
})
