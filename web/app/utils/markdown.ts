import DOMPurify from 'dompurify'
import { Marked } from 'marked'

// Markdown from a service (agent answers, tool output, reports) into HTML that is safe to insert
// in the interface's own origin. The text was written by a model that read outside content, so
// nothing in it may run, submit, frame, restyle the page or fetch from another host.

const parser = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  renderer: {
    // Task-list boxes as characters: the sanitiser keeps no form controls.
    checkbox({ checked }) {
      return checked ? '☑ ' : '☐ '
    },
  },
})

const allowedTags = [
  'p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'strong', 'b', 'em', 'i', 'del', 's', 'code', 'pre',
  'blockquote', 'ul', 'ol', 'li', 'a', 'img', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'th', 'td',
  'sup', 'sub', 'kbd', 'span', 'details', 'summary',
]
const allowedAttributes = ['href', 'title', 'alt', 'src', 'align', 'colspan', 'rowspan', 'start']
const linkSchemes = new Set(['http:', 'https:', 'mailto:'])
const inlineImage = /^data:image\/(?:png|jpeg|gif|webp);base64,/i

function allowedLink(href: string): boolean {
  try {
    return linkSchemes.has(new URL(href).protocol)
  } catch {
    return false
  }
}

function sanitizeLink(anchor: Element): void {
  const href = anchor.getAttribute('href')
  if (!href || !allowedLink(href.trim())) {
    anchor.removeAttribute('href')
    return
  }
  anchor.setAttribute('target', '_blank')
  anchor.setAttribute('rel', 'noopener noreferrer')
}

/** A remote image would tell its host who reads the thread: it becomes a link named by its alt text. */
function replaceImage(image: Element): void {
  const src = (image.getAttribute('src') ?? '').trim()
  if (inlineImage.test(src)) return
  const label = image.getAttribute('alt')?.trim() || src
  const document = image.ownerDocument
  const replacement = document.createElement('a')
  replacement.textContent = label
  replacement.setAttribute('href', src)
  sanitizeLink(replacement)
  image.replaceWith(replacement.hasAttribute('href') ? replacement : document.createTextNode(label))
}

// The sanitiser's settings are read once: reading them again for every text cost more than
// sanitising a short message.
let purifier: ReturnType<typeof DOMPurify> | null = null

function configuredPurifier(): ReturnType<typeof DOMPurify> {
  if (!purifier) {
    purifier = DOMPurify(window)
    purifier.setConfig({
      ALLOWED_TAGS: allowedTags,
      ALLOWED_ATTR: allowedAttributes,
      ALLOW_DATA_ATTR: false,
      ALLOW_ARIA_ATTR: false,
      RETURN_DOM_FRAGMENT: true,
    })
  }
  return purifier
}

function sanitize(html: string): string {
  // The settings ask for a fragment; the typings know only the call's own options.
  const fragment: unknown = configuredPurifier().sanitize(html)
  if (!(fragment instanceof DocumentFragment)) return ''
  for (const anchor of fragment.querySelectorAll('a')) sanitizeLink(anchor)
  for (const image of fragment.querySelectorAll('img')) replaceImage(image)
  const holder = fragment.ownerDocument.createElement('div')
  holder.append(fragment)
  return holder.innerHTML
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;')
}

/** GitHub-flavoured Markdown with line breaks kept, sanitised; unparsable text is shown escaped. */
export function renderMarkdown(text: string): string {
  let html: string
  try {
    html = parser.parse(text) as string
  } catch {
    html = escapeHtml(text).replace(/\r?\n/g, '<br>')
  }
  return sanitize(html)
}

// One line of words with nothing Markdown reads in it: no markup characters, no address or mail
// that would become a link, no white space at either end (an indented line is code), and no start
// of a list, heading or quote. Such a text is one paragraph of itself.
const markupCharacter = /[\\`*_~[\]<>&|#!=\n\r\t@]|:\/\/|www\./i
const blockStart = /^(?:[-+]|\d+[.)])(?:\s|$)/

/** Whether a text shows as one paragraph of its own words, with nothing to render. */
export function isPlainText(text: string): boolean {
  return text !== '' && text.trim() === text && !markupCharacter.test(text) && !blockStart.test(text)
}

// Enough for the rows a reader scrolls back over; every entry holds a message's whole HTML, so a
// long thread keeps only the texts drawn lately rather than one per message it ever drew.
const cacheLimit = 200
const renderedTexts = new Map<string, string>()

/** `renderMarkdown` remembered for the most recently shown texts, so long threads re-render cheaply. */
export function renderCachedMarkdown(text: string): string {
  const known = renderedTexts.get(text)
  if (known !== undefined) {
    renderedTexts.delete(text)
    renderedTexts.set(text, known)
    return known
  }
  const html = renderMarkdown(text)
  renderedTexts.set(text, html)
  if (renderedTexts.size > cacheLimit) renderedTexts.delete(renderedTexts.keys().next().value!)
  return html
}
