// A form as the multipart/form-data body a browser sends. The desktop's web engine cannot read
// back the body of a request made from a form holding a file, so forms sent through the shell's
// HTTP module are encoded here, their files kept as blobs to be read piece by piece.

export interface EncodedForm {
  body: Blob
  contentType: string
}

// Field names and file names as the HTML standard escapes them inside the quoted header values.
function quoted(text: string): string {
  return text.replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A')
}

function boundary(): string {
  const random = crypto.getRandomValues(new Uint8Array(16))
  return `----QuorbitalFormBoundary${Array.from(random, byte => byte.toString(16).padStart(2, '0')).join('')}`
}

export function encodeForm(form: FormData, separator = boundary()): EncodedForm {
  const parts: BlobPart[] = []
  form.forEach((value, name) => {
    if (typeof value === 'string') {
      parts.push(`--${separator}\r\nContent-Disposition: form-data; name="${quoted(name)}"\r\n\r\n`,
        value.replace(/\r\n|\r|\n/g, '\r\n'), '\r\n')
      return
    }
    parts.push(`--${separator}\r\nContent-Disposition: form-data; name="${quoted(name)}"; filename="${quoted(value.name)}"\r\n`
      + `Content-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`, value, '\r\n')
  })
  parts.push(`--${separator}--\r\n`)
  return { body: new Blob(parts), contentType: `multipart/form-data; boundary=${separator}` }
}
