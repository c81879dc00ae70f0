// A page from a service runs in a sandboxed frame under a content-security policy of its own: no
// network, inline scripts and styles only. The policy must come before anything that could run.

export const pagePolicy = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; media-src data: blob:"

const policyTag = `<meta http-equiv="Content-Security-Policy" content="${pagePolicy}">`

// What may stand before the head tag without running anything: a doctype, comments, white space
// and the html tag.
const harmlessPrefix = /\s+|<!doctype[^>]*>|<!--[\s\S]*?-->|<html(?:\s[^>]*)?>/iy
const headTag = /<head(?:\s[^>]*)?>/i

function onlyHarmlessBefore(html: string, end: number): boolean {
  let position = 0
  while (position < end) {
    harmlessPrefix.lastIndex = position
    if (!harmlessPrefix.test(html)) return false
    position = harmlessPrefix.lastIndex
  }
  return position === end
}

/** The page with the policy right after its head tag when nothing that could run precedes it, else at the very start. */
export function withPagePolicy(html: string): string {
  const head = headTag.exec(html)
  if (head && onlyHarmlessBefore(html, head.index)) {
    const after = head.index + head[0].length
    return html.slice(0, after) + policyTag + html.slice(after)
  }
  return policyTag + html
}
