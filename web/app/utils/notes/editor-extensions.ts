import { Node, mergeAttributes, type JSONContent, type MarkdownToken } from '@tiptap/core'
import { Plugin } from '@tiptap/pm/state'
import { encodedNoteLinkAt, formatNoteLink, isNoteLinkType, noteLinkPath } from './note-links'

// Extensions of the note editor: note links read from and written to Markdown, and blocks the editor
// cannot show (tables, HTML, pictures) kept as they were written, shown as inert text.

/** The link token at the start of a Markdown text, as the editor's Markdown reader takes it (encoded, see `encodeNoteLinks`). */
export function noteLinkToken(src: string) {
  const link = encodedNoteLinkAt(src)
  if (!link) return undefined
  return { type: 'noteLink', raw: link.raw, linkType: link.type, linkId: link.id, label: link.label }
}

function splitLinkId(value: string): { type: string, id: string } {
  const colon = value.indexOf(':')
  return colon < 0 ? { type: '', id: value } : { type: value.slice(0, colon), id: value.slice(colon + 1) }
}

/** A note link as written back: `[[type:id|label]]`, or the label alone without a valid type. */
export function noteLinkMarkdown(attrs: { id?: string | null, label?: string | null }): string {
  const { type, id } = splitLinkId(attrs.id ?? '')
  const label = attrs.label ?? ''
  return isNoteLinkType(type) && id ? formatNoteLink(type, id, label) : label
}

export function noteLinkExtension(projectId: string) {
  return Node.create({
    name: 'noteLink',
    group: 'inline',
    inline: true,
    atom: true,
    selectable: true,
    addAttributes() {
      return {
        id: { default: null, parseHTML: element => element.getAttribute('data-link') },
        label: { default: '', parseHTML: element => element.textContent ?? '' },
      }
    },
    parseHTML() {
      return [{ tag: 'a[data-link]' }]
    },
    renderHTML({ node, HTMLAttributes }) {
      const { type, id } = splitLinkId(String(node.attrs.id ?? ''))
      const path = isNoteLinkType(type) && id ? noteLinkPath(projectId, { type, id }) : null
      const label = String(node.attrs.label ?? '')
      if (!path) return ['span', mergeAttributes(HTMLAttributes, { 'data-link': node.attrs.id, class: 'note-link' }), label]
      return ['a', mergeAttributes(HTMLAttributes, { 'href': path, 'data-link': node.attrs.id, 'class': 'note-link text-primary underline' }), label]
    },
    renderText({ node }) {
      return String(node.attrs.label ?? '')
    },
    markdownTokenizer: {
      name: 'noteLink',
      level: 'inline',
      tokenize: (src: string) => noteLinkToken(src),
    },
    parseMarkdown: (token: MarkdownToken) => ({
      type: 'noteLink',
      attrs: { id: `${token.linkType}:${token.linkId}`, label: token.label ?? '' },
    }),
    renderMarkdown: (node: JSONContent) => noteLinkMarkdown(node.attrs ?? {}),
    addProseMirrorPlugins() {
      // Links inside the editor do not open on click.
      return [new Plugin({
        props: {
          handleDOMEvents: {
            click: (_view, event) => {
              if ((event.target as Element | null)?.closest?.('a[data-link]')) event.preventDefault()
              return false
            },
          },
        },
      })]
    },
  })
}

function keptBlock(name: string, tokenName: string) {
  return Node.create({
    name,
    group: 'block',
    atom: true,
    selectable: true,
    addAttributes() {
      return { raw: { default: '' } }
    },
    parseHTML() {
      return [{ tag: `pre[data-kept="${name}"]`, getAttrs: element => ({ raw: element.textContent ?? '' }) }]
    },
    renderHTML({ node }) {
      return ['pre', { 'data-kept': name, 'class': 'kept-block whitespace-pre-wrap rounded bg-elevated p-2 text-xs text-muted', 'contenteditable': 'false' }, String(node.attrs.raw ?? '')]
    },
    markdownTokenName: tokenName,
    parseMarkdown: (token: MarkdownToken) => ({ type: name, attrs: { raw: String(token.raw ?? '').replace(/\n+$/, '') } }),
    renderMarkdown: (node: JSONContent) => String(node.attrs?.raw ?? ''),
  })
}

/** Tables and HTML blocks an agent wrote: shown as their text, written back unchanged. */
export const keptBlockExtensions = [keptBlock('keptHtml', 'html'), keptBlock('keptTable', 'table')]

/** Pictures in the text: shown as the text that names them, never fetched; written back unchanged. */
export const keptImageExtension = Node.create({
  name: 'keptImage',
  group: 'inline',
  inline: true,
  atom: true,
  addAttributes() {
    return { raw: { default: '' } }
  },
  parseHTML() {
    return [{ tag: 'span[data-kept="keptImage"]', getAttrs: element => ({ raw: element.textContent ?? '' }) }]
  },
  renderHTML({ node }) {
    return ['span', { 'data-kept': 'keptImage', 'class': 'text-muted' }, String(node.attrs.raw ?? '')]
  },
  markdownTokenName: 'image',
  parseMarkdown: (token: MarkdownToken) => ({ type: 'keptImage', attrs: { raw: String(token.raw ?? '') } }),
  renderMarkdown: (node: JSONContent) => String(node.attrs?.raw ?? ''),
})

/** Only web and mail addresses become links. */
export function isAllowedWebAddress(url: string): boolean {
  return /^(https?:\/\/|mailto:)/i.test(url.trim())
}
