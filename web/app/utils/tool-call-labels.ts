// Readable sentences and icons for an agent's tool calls, and the redaction that keeps secrets an
// agent put into a command or a path off the screen. Every pattern here is linear: no quantified
// group holds a quantifier of its own, so a long tool output cannot make a match backtrack.

export interface ToolCall {
  name: string
  status?: string | null
  label?: string | null
  /** The call's arguments as JSON text, or already read into an object. */
  arguments?: string | Record<string, unknown> | null
}

type Arguments = Record<string, unknown>

const redactionMark = '[redacted]'

const keyKinds = String.raw`(?:RSA |EC |OPENSSH )?`
const keyBegin = new RegExp(String.raw`-----BEGIN ${keyKinds}PRIVATE KEY-----`, 'gi')
const keyEnd = new RegExp(String.raw`-----END ${keyKinds}PRIVATE KEY-----`, 'gi')

const secretOption = /(?<![\w-])--?(?:api[_-]?key|access[_-]?token|password|secret|token)(?:=[^\s"']*|\s+[^\s"']+)/gi
const bearer = /\bbearer\s+[a-z0-9._~+/=-]+/gi
const assignedNames = [
  'api[_-]?key', 'access[_-]?token', 'refresh[_-]?token', 'client[_-]?secret', 'aws[_-]?access[_-]?key[_-]?id',
  'aws[_-]?secret[_-]?access[_-]?key', 'secret[_-]?access[_-]?key', 'token', 'password', 'passwd', 'secret',
].join('|')
const assignment = new RegExp(String.raw`(?:${assignedNames})["']?[ \t]*[:=][ \t]*(?:"[^"\n]*"|'[^'\n]*'|[^\s,;&"'}]+)`, 'gi')
const webToken = /\beyJ[a-z0-9_-]{5,}\.[a-z0-9_-]{8,}\.[a-z0-9_-]{8,}/gi
const providerKey = /\b(?:sk-(?:proj-|ant-)?[a-z0-9_-]{20,}|gh[pousr]_[a-z0-9]{16,}|github_pat_[a-z0-9_]{20,}|xox[bp]-[a-z0-9-]{16,})/gi
const addressCredentials = /\b(https?:\/\/)[^\s/@:]+:[^\s/@]*@/gi

const spanRules: ReadonlyArray<readonly [RegExp, string]> = [
  [secretOption, redactionMark],
  [bearer, redactionMark],
  [webToken, redactionMark],
  [providerKey, redactionMark],
  [addressCredentials, `$1${redactionMark}@`],
  [assignment, redactionMark],
]

// A key block runs from a begin marker to the next end marker; once no end marker follows, none
// follows a later begin marker either, so the scan stops there.
function redactKeyBlocks(text: string): string {
  let result = ''
  let from = 0
  for (;;) {
    keyBegin.lastIndex = from
    const begin = keyBegin.exec(text)
    if (!begin) break
    keyEnd.lastIndex = begin.index + begin[0].length
    const end = keyEnd.exec(text)
    if (!end) break
    result += text.slice(from, begin.index) + redactionMark
    from = end.index + end[0].length
  }
  return result + text.slice(from)
}

export interface Redaction {
  text: string
  redacted: boolean
}

// Every secret form holds one of these, in any case; a text without any needs no pattern run.
// One scan of the text, without a lower-case copy of it.
const secretHint = /begin|bearer|eyj|sk-|gh|xox|:\/\/|key|token|pass|secret/i

/** Secret spans replaced by "[redacted]", the rest of the text kept as it is. */
export function redactSecrets(text: string): Redaction {
  if (!secretHint.test(text)) return { text, redacted: false }
  let redacted = false
  let current = redactKeyBlocks(text)
  if (current !== text) redacted = true
  for (const [pattern, replacement] of spanRules) {
    const next = current.replace(pattern, replacement)
    if (next !== current) redacted = true
    current = next
  }
  return { text: current, redacted }
}

const controlCharacters = /[\u0000-\u001f\u007f]/g

function cleaned(value: unknown): Redaction | undefined {
  if (typeof value !== 'string') return undefined
  const redaction = redactSecrets(value)
  return { text: redaction.text.replace(controlCharacters, '').trim(), redacted: redaction.redacted }
}

/** The text without secrets, or nothing when it is empty or held one. */
export function sanitizeToolText(value: unknown): string | undefined {
  const result = cleaned(value)
  return result && result.text && !result.redacted ? result.text : undefined
}

// What a path may need normalising for: a backslash, an empty part, a "." or ".." part.
const abnormalPath = /\\|^\/|\/$|\/\/|(?:^|\/)\.\.?(?:\/|$)/

/** The path normalised, with a note when a secret was removed or it climbs out; nothing when no part is left. */
export function sanitizeToolPath(value: unknown): string | undefined {
  const result = cleaned(value)
  if (!result) return undefined
  if (!result.redacted && result.text !== '' && !abnormalPath.test(result.text)) return result.text
  const parts = result.text.replace(/\\/g, '/').split('/').filter(part => part !== '' && part !== '.')
  if (parts.length === 0) return undefined
  const notes: string[] = []
  if (result.redacted) notes.push('path sanitized')
  if (parts.includes('..')) notes.push('unsafe path')
  return parts.join('/') + (notes.length > 0 ? ` (${notes.join('; ')})` : '')
}

function quoted(text: string): string {
  return `"${text.replace(/[\\"]/g, match => `\\${match}`)}"`
}

const plainCommand = /^[\w./@:+\-\s]+$/

function isPlainCommand(command: string): boolean {
  return command.trim() !== '' && plainCommand.test(command)
}

function parsedArguments(text: ToolCall['arguments']): Arguments {
  if (typeof text === 'object' && text !== null) return Array.isArray(text) ? {} : text
  if (typeof text !== 'string') return {}
  try {
    const value: unknown = JSON.parse(text)
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? value as Arguments : {}
  } catch {
    return {}
  }
}

function firstText(args: Arguments, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const text = sanitizeToolText(args[key])
    if (text) return text
  }
  return undefined
}

function firstPath(args: Arguments, keys: readonly string[]): string | undefined {
  for (const key of keys) {
    const path = sanitizeToolPath(args[key])
    if (path) return path
  }
  return undefined
}

function positiveInteger(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : undefined
}

function lineRange(args: Arguments): string {
  const start = positiveInteger(args.start_line)
  const end = positiveInteger(args.end_line)
  if (start && end) return ` (lines ${start}–${end})`
  if (start) return ` (from line ${start})`
  if (end) return ` (through line ${end})`
  return ''
}

function depthText(args: Arguments): string {
  const depth = args.max_depth
  return typeof depth === 'number' && Number.isInteger(depth) && depth > 1 ? `, depth ${depth}` : ''
}

const fileKeys = ['filename', 'file', 'path', 'file_path']
const folderKeys = ['directory', 'dir', 'path']

function fileOrFallback(args: Arguments, found: (name: string) => string, missing: string): string {
  const name = firstPath(args, fileKeys)
  return name ? found(name) : missing
}

function listProjectFiles(args: Arguments): string {
  const modifiers = [sanitizeToolText(args.file_pattern), depthText(args).replace(/^, /, '')].filter(Boolean)
  return `Listed project files${modifiers.length > 0 ? ` (${modifiers.join(', ')})` : ''}`
}

function directoryList(args: Arguments): string {
  const pattern = firstText(args, ['pattern', 'file_pattern'])
  const where = `${pattern ? `${pattern} in ` : ''}${firstPath(args, folderKeys) ?? 'directory'}`
  return `Listed ${where}${args.recursive === true ? ' recursively' : ''}${depthText(args)}`
}

const searchTargetKeys = {
  files: ['filename', 'filenames', 'file', 'files', 'path', 'paths'],
  directories: ['directory', 'directories', 'dir', 'dirs', 'path', 'paths'],
} as const

function searchTargets(args: Arguments, keys: readonly string[]): string[] {
  for (const key of keys) {
    const value = args[key]
    if (value === undefined) continue
    if (!Array.isArray(value)) {
      const target = sanitizeToolPath(value)
      if (target) return [target]
      continue
    }
    const targets = [...new Set(value.map(sanitizeToolPath).filter((target): target is string => !!target))]
    if (targets.length > 0) return targets
  }
  return []
}

function searchQuery(args: Arguments): string {
  const pattern = sanitizeToolText(args.pattern)
  if (pattern) return ` for ${quoted(pattern)}`
  const patterns = Array.isArray(args.patterns)
    ? args.patterns.map(sanitizeToolText).filter((text): text is string => !!text)
    : []
  return patterns.length > 0 ? ` for ${patterns.map(quoted).join(', ')}` : ''
}

function search(args: Arguments, type: 'files' | 'directories'): string {
  const targets = searchTargets(args, searchTargetKeys[type])
  const query = searchQuery(args)
  const pattern = type === 'directories' ? sanitizeToolText(args.file_pattern) : undefined
  const filter = pattern ? ` (${pattern})` : ''
  if (targets.length > 1) return `Searched ${targets.length} ${type}${query}`
  if (targets.length === 1) return `Searched${query} in ${targets[0]}${filter}`
  if (query) return `Searched${query}${filter}`
  return `Searched ${type}${filter}`
}

function shellOutcome(status: string | null | undefined): string {
  if (status === 'failed') return 'failed'
  if (status === 'running') return 'running'
  return 'passed'
}

function shellCommand(args: Arguments): string | undefined {
  return sanitizeToolText(args.command ?? args.cmd)
}

function shellExecute(args: Arguments, status: string | null | undefined): string {
  const command = shellCommand(args)
  const outcome = shellOutcome(status)
  return command && isPlainCommand(command) ? `Ran ${command} — ${outcome}` : `Ran shell command — ${outcome}`
}

function knowledgeSearch(args: Arguments): string {
  const kind = sanitizeToolText(args.kind)
  const where = kind ? `${kind} notes` : 'project knowledge'
  const query = sanitizeToolText(args.query)
  return query ? `Searched ${where} for ${query}` : `Searched ${where}`
}

function knowledgeStore(args: Arguments): string {
  const title = sanitizeToolText(args.title)
  const kind = firstText(args, ['kind', 'category'])
  return `Saved knowledge${title ? `: ${quoted(title)}` : ''}${kind ? ` (${kind})` : ''}`
}

function otherTool(name: string): string {
  const words = name.replace(/_/g, ' ').trim()
  return words ? words.charAt(0).toUpperCase() + words.slice(1) : 'Unknown tool'
}

type LabelBuilder = (args: Arguments, call: ToolCall) => string

const labels: Record<string, LabelBuilder> = {
  list_project_files: listProjectFiles,
  directory_list: directoryList,
  directory_create: args => {
    const directory = firstPath(args, ['directory', 'dirname', 'path'])
    return directory ? `Created directory ${directory}` : 'Created directory  (dirname unavailable)'
  },
  file_info: args => fileOrFallback(args, name => `Checked metadata for ${name}`, 'Checked file metadata  (filename unavailable)'),
  file_read: args => `Read${fileOrFallback(args, name => ` ${name}`, ' file')}${lineRange(args)}`,
  file_write: args => fileOrFallback(args, name => `Wrote ${name}`, 'Wrote file (filename unavailable)'),
  file_create: args => fileOrFallback(args, name => `Created ${name}`, 'Created file (filename unavailable)'),
  file_edit: args => `Updated${fileOrFallback(args, name => ` ${name}`, ' file')}${lineRange(args)}`,
  file_delete: args => fileOrFallback(args, name => `Deleted ${name}`, 'Deleted file (filename unavailable)'),
  search_in_file: args => search(args, 'files'),
  search_in_files: args => search(args, 'files'),
  search_in_dir: args => search(args, 'directories'),
  search_in_dirs: args => search(args, 'directories'),
  shell_execute: (args, call) => shellExecute(args, call.status),
  knowledge_search: knowledgeSearch,
  knowledge_kinds: () => 'Read the kinds of notes',
  switchTarget: () => 'Moved the focus',
  addTarget: () => 'Set the work target',
  removeTarget: () => 'Cleared the work target',
  web_search: (args) => {
    const query = sanitizeToolText(args.query)
    return query ? `Searched the web: ${query}` : 'Searched the web'
  },
  setEffort: (args) => {
    const effort = sanitizeToolText(args.effort)
    return effort ? `Set the effort to ${effort}` : 'Changed the effort'
  },
  knowledge_store: knowledgeStore,
  store_knowledge: knowledgeStore,
  latest_session_messages: () => 'Read latest chat messages',
  todo_update: (args, call) => `Updated TODO status - ${sanitizeToolText(args.status) ?? sanitizeToolText(call.status) ?? ''}`.trim(),
  read_from_evidence: (args) => {
    const id = firstText(args, ['evidenceId', 'evidence_id'])
    return id ? `Read evidence ${id}` : 'Read from evidence'
  },
  search_at_evidence: (args) => {
    const query = firstText(args, ['query', 'pattern'])
    return query ? `Searched evidence for ${quoted(query)}` : 'Searched evidence'
  },
  list_evidence: () => 'Listed available evidence',
}

const knownTools = new Set([
  'list_project_files', 'directory_list', 'directory_create', 'file_info', 'file_read', 'file_write', 'file_create',
  'file_edit', 'file_delete', 'search_in_file', 'search_in_files', 'search_in_dir', 'search_in_dirs', 'shell_execute',
  'knowledge_search', 'web_search', 'read_from_evidence', 'search_at_evidence',
])

export function isKnownTool(name: string): boolean {
  return knownTools.has(name)
}

function usableLabel(label: string | null | undefined): string | undefined {
  const text = sanitizeToolText(label)
  if (!text || text === 'Searched project files') return undefined
  if (text.startsWith('Completed ') && text.endsWith(' action')) return undefined
  return text
}

/** The readable sentence of a tool call. */
export function toolCallLabel(call: ToolCall): string {
  const label = usableLabel(call.label)
  if (label) return label
  const build = Object.hasOwn(labels, call.name) ? labels[call.name] : undefined
  return build ? build(parsedArguments(call.arguments), call) : otherTool(call.name ?? '')
}

/** The command of a shell call worth showing apart from its label: one that is not a plain command. */
export function displayShellCommand(call: ToolCall): string | undefined {
  if (call.name !== 'shell_execute') return undefined
  const command = shellCommand(parsedArguments(call.arguments))
  return command && !isPlainCommand(command) ? command : undefined
}

const icons: ReadonlyArray<readonly [readonly string[], string]> = [
  [['file_read', 'file_info'], 'i-lucide-file-text'],
  [['file_write', 'file_create'], 'i-lucide-file-plus'],
  [['file_edit'], 'i-lucide-file-pen'],
  [['file_delete'], 'i-lucide-file-x'],
  [['list_project_files', 'directory_list'], 'i-lucide-folder'],
  [['directory_create'], 'i-lucide-folder-plus'],
  [['search_in_file', 'search_in_files', 'search_in_dir', 'search_in_dirs', 'web_search'], 'i-lucide-search'],
  [['shell_execute'], 'i-lucide-terminal'],
  [['knowledge_search', 'knowledge_kinds', 'knowledge_store', 'store_knowledge'], 'i-lucide-database'],
  [['read_from_evidence', 'search_at_evidence', 'list_evidence'], 'i-lucide-file-check'],
  [['todo_update'], 'i-lucide-list-todo'],
  [['latest_session_messages'], 'i-lucide-message-square'],
]

export function toolIcon(name: string): string {
  return icons.find(([names]) => names.includes(name))?.[1] ?? 'i-lucide-wrench'
}
