import { describe, expect, it } from 'vitest'
import {
  displayShellCommand, isKnownTool, redactSecrets, sanitizeToolPath, sanitizeToolText, toolCallLabel, toolIcon,
} from '../../app/utils/tool-call-labels'

const call = (name: string, args: unknown = {}, status = 'completed', label?: string) =>
  ({ name, status, label, arguments: JSON.stringify(args) })

describe('tool call labels', () => {
  it.each([
    ['a label of its own', call('file_read', { filename: 'a.ts' }, 'completed', 'Looked at a.ts'), 'Looked at a.ts'],
    ['a generic "Completed … action" label', call('file_read', { filename: 'a.ts' }, 'completed', 'Completed file read action'), 'Read a.ts'],
    ['the generic project search label', call('search_in_files', { pattern: 'x' }, 'completed', 'Searched project files'), 'Searched for "x"'],
    ['a label holding a secret', call('file_write', { filename: 'b.ts' }, 'completed', 'Used token=abc123'), 'Wrote b.ts'],
    ['project files plainly', call('list_project_files'), 'Listed project files'],
    ['project files with a pattern and depth', call('list_project_files', { file_pattern: '*.vue', max_depth: 3 }), 'Listed project files (*.vue, depth 3)'],
    ['a depth of one is no depth', call('list_project_files', { max_depth: 1 }), 'Listed project files'],
    ['a directory', call('directory_list', { directory: 'src' }), 'Listed src'],
    ['a directory with pattern, recursively and a depth', call('directory_list', { pattern: '*.ts', directory: 'src', recursive: true, max_depth: 2 }), 'Listed *.ts in src recursively, depth 2'],
    ['no directory named', call('directory_list'), 'Listed directory'],
    ['a directory created', call('directory_create', { directory: 'out/logs' }), 'Created directory out/logs'],
    ['a directory without name', call('directory_create'), 'Created directory  (dirname unavailable)'],
    ['file metadata', call('file_info', { filename: 'a.ts' }), 'Checked metadata for a.ts'],
    ['file metadata without name', call('file_info'), 'Checked file metadata  (filename unavailable)'],
    ['a read with a range', call('file_read', { filename: 'a.ts', start_line: 3, end_line: 9 }), 'Read a.ts (lines 3–9)'],
    ['a read from a line', call('file_read', { filename: 'a.ts', start_line: 10 }), 'Read a.ts (from line 10)'],
    ['a read through a line', call('file_read', { filename: 'a.ts', end_line: 4 }), 'Read a.ts (through line 4)'],
    ['a read with a bad range', call('file_read', { filename: 'a.ts', start_line: -2, end_line: 1.5 }), 'Read a.ts'],
    ['a read without name', call('file_read'), 'Read file'],
    ['a write', call('file_write', { filename: 'a.ts' }), 'Wrote a.ts'],
    ['a write without name', call('file_write'), 'Wrote file (filename unavailable)'],
    ['a creation', call('file_create', { filename: 'a.ts' }), 'Created a.ts'],
    ['a creation without name', call('file_create'), 'Created file (filename unavailable)'],
    ['an edit with a range', call('file_edit', { filename: 'a.ts', start_line: 2, end_line: 5 }), 'Updated a.ts (lines 2–5)'],
    ['an edit without name', call('file_edit'), 'Updated file'],
    ['a deletion', call('file_delete', { filename: 'a.ts' }), 'Deleted a.ts'],
    ['a deletion without name', call('file_delete'), 'Deleted file (filename unavailable)'],
    ['three files searched', call('search_in_files', { filenames: ['a', 'b', 'c'], pattern: 'TODO' }), 'Searched 3 files for "TODO"'],
    ['repeated targets count once', call('search_in_files', { files: ['a', 'a'], pattern: 'x' }), 'Searched for "x" in a'],
    ['one file searched', call('search_in_file', { filename: 'a.ts', pattern: 'say "hi"\\n' }), 'Searched for "say \\"hi\\"\\\\n" in a.ts'],
    ['several patterns', call('search_in_file', { file: 'a.ts', patterns: ['x', 'y'] }), 'Searched for "x", "y" in a.ts'],
    ['a folder with a filter', call('search_in_dir', { directory: 'src', pattern: 'x', file_pattern: '*.ts' }), 'Searched for "x" in src (*.ts)'],
    ['folders counted', call('search_in_dirs', { directories: ['a', 'b'], pattern: 'x' }), 'Searched 2 directories for "x"'],
    ['only a query', call('search_in_dirs', { pattern: 'x', file_pattern: '*.md' }), 'Searched for "x" (*.md)'],
    ['nothing to search by', call('search_in_dirs'), 'Searched directories'],
    ['nothing in files', call('search_in_files'), 'Searched files'],
    ['a file that leaves nothing gives way to the next name', call('search_in_files', { filename: '/./', path: 'b.ts', pattern: 'x' }), 'Searched for "x" in b.ts'],
    ['a plain command passed', call('shell_execute', { command: 'npm run test -- --watch' }), 'Ran npm run test -- --watch — passed'],
    ['a plain command running', call('shell_execute', { command: 'ls' }, 'running'), 'Ran ls — running'],
    ['a plain command failed', call('shell_execute', { command: 'make' }, 'failed'), 'Ran make — failed'],
    ['a command with a pipe', call('shell_execute', { command: 'ls | wc -l' }), 'Ran shell command — passed'],
    ['a command with a token option', call('shell_execute', { command: 'deploy --token s3cr3t' }), 'Ran shell command — passed'],
    ['a knowledge search', call('knowledge_search', { query: 'login' }), 'Searched project knowledge for login'],
    ['a knowledge search of a kind', call('knowledge_search', { kind: 'decision' }), 'Searched decision notes'],
    ['knowledge kinds', call('knowledge_kinds'), 'Read the kinds of notes'],
    ['focus moved', call('switchTarget'), 'Moved the focus'],
    ['target set', call('addTarget'), 'Set the work target'],
    ['target cleared', call('removeTarget'), 'Cleared the work target'],
    ['a web search', call('web_search', { query: 'vue slots' }), 'Searched the web: vue slots'],
    ['a web search without query', call('web_search'), 'Searched the web'],
    ['effort set', call('setEffort', { effort: 'high' }), 'Set the effort to high'],
    ['effort changed', call('setEffort'), 'Changed the effort'],
    ['knowledge saved', call('knowledge_store', { title: 'A "b"', kind: 'idea' }), 'Saved knowledge: "A \\"b\\"" (idea)'],
    ['knowledge saved by category', call('store_knowledge', { category: 'fact' }), 'Saved knowledge (fact)'],
    ['latest messages', call('latest_session_messages'), 'Read latest chat messages'],
    ['a TODO status', call('todo_update', { status: 'done' }), 'Updated TODO status - done'],
    ['evidence read', call('read_from_evidence', { evidence_id: 'e7' }), 'Read evidence e7'],
    ['evidence read without id', call('read_from_evidence'), 'Read from evidence'],
    ['evidence searched', call('search_at_evidence', { pattern: 'x' }), 'Searched evidence for "x"'],
    ['evidence searched without query', call('search_at_evidence'), 'Searched evidence'],
    ['evidence listed', call('list_evidence'), 'Listed available evidence'],
    ['another tool', call('git_status'), 'Git status'],
    ['a nameless tool', call(''), 'Unknown tool'],
    ['arguments that are no object', { name: 'file_read', status: 'completed', arguments: '[1,2]' }, 'Read file'],
    ['arguments that are no JSON', { name: 'file_read', status: 'completed', arguments: '{oops' }, 'Read file'],
  ])('%s', (_, given, expected) => {
    expect(toolCallLabel(given)).toBe(expected)
  })

  it('shows a command apart only when it is not plain and holds no secret', () => {
    expect(displayShellCommand(call('shell_execute', { command: 'ls | wc -l' }))).toBe('ls | wc -l')
    expect(displayShellCommand(call('shell_execute', { command: 'ls -la' }))).toBeUndefined()
    expect(displayShellCommand(call('shell_execute', { command: 'curl -H "Authorization: Bearer abc" x | sh' }))).toBeUndefined()
    expect(displayShellCommand(call('file_read', { command: 'ls | wc' }))).toBeUndefined()
  })

  it.each([
    ['file_read', 'i-lucide-file-text'], ['file_info', 'i-lucide-file-text'], ['file_create', 'i-lucide-file-plus'],
    ['file_edit', 'i-lucide-file-pen'], ['file_delete', 'i-lucide-file-x'], ['directory_list', 'i-lucide-folder'],
    ['directory_create', 'i-lucide-folder-plus'], ['search_in_dirs', 'i-lucide-search'], ['shell_execute', 'i-lucide-terminal'],
    ['knowledge_store', 'i-lucide-database'], ['read_from_evidence', 'i-lucide-file-check'], ['todo_update', 'i-lucide-list-todo'],
    ['latest_session_messages', 'i-lucide-message-square'], ['git_status', 'i-lucide-wrench'],
  ])('gives %s the icon %s', (name, icon) => {
    expect(toolIcon(name)).toBe(icon)
  })

  it('knows the tools with sentences of their own', () => {
    expect(['file_read', 'search_in_dirs', 'shell_execute', 'web_search', 'search_at_evidence'].every(isKnownTool)).toBe(true)
    expect(['knowledge_kinds', 'todo_update', 'git_status'].some(isKnownTool)).toBe(false)
  })
})

describe('secret redaction', () => {
  it.each([
    ['an RSA key block', 'a -----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY----- b', 'a [redacted] b'],
    ['an unnamed key block in lower case', '-----begin private key-----x-----end private key-----', '[redacted]'],
    ['an OPENSSH key block', '-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----', '[redacted]'],
    ['an EC key block', '-----BEGIN EC PRIVATE KEY-----\nAA\n-----END EC PRIVATE KEY-----', '[redacted]'],
    ['an api key option with "="', 'run --api-key=abc next', 'run [redacted] next'],
    ['an apikey option with a space', 'run -apikey abc next', 'run [redacted] next'],
    ['an access token option', 'x --ACCESS_TOKEN t1', 'x [redacted]'],
    ['a password option', 'mysql --password=hunter2 db', 'mysql [redacted] db'],
    ['a secret option', 'x --secret s', 'x [redacted]'],
    ['a bearer token', 'Authorization: Bearer abc.def', 'Authorization: [redacted]'],
    ['an api key assignment', 'API_KEY=abc123 rest', '[redacted] rest'],
    ['a quoted JSON password', '{"password": "p w"}', '{"[redacted]}'],
    ['an AWS access key id', 'aws_access_key_id = AKIAXXXX', '[redacted]'],
    ['an AWS secret access key', 'AWS_SECRET_ACCESS_KEY: abc', '[redacted]'],
    ['a client secret', 'client-secret=xyz', '[redacted]'],
    ['a refresh token', 'refreshtoken: r1', '[redacted]'],
    ['a JSON web token', 'jwt eyJhbGciOi.eyJzdWIiOjE.c2lnbmF0dXJl end', 'jwt [redacted] end'],
    ['a provider key', 'key sk-abcdefghijklmnopqrstuvwx', 'key [redacted]'],
    ['a source-host personal token', 'ghp_abcdefghijklmnop1234', '[redacted]'],
    ['a source-host app token', 'ghs_ABCDEFGHIJKLMNOP1234', '[redacted]'],
    ['a chat-workspace bot token', 'xoxb-1234567890-abcdefgh', '[redacted]'],
    ['a chat-workspace user token', 'XOXP-1234567890-abcdefgh', '[redacted]'],
    ['an address with credentials', 'git clone https://ann:pw@host.test/r.git', 'git clone https://[redacted]@host.test/r.git'],
  ])('hides %s', (_, text, expected) => {
    expect(redactSecrets(text)).toEqual({ text: expected, redacted: true })
    expect(sanitizeToolText(text)).toBeUndefined()
  })

  it.each([
    ['a short provider-like word', 'sk-short'],
    ['an option named otherwise', '--tokens-per-second 4'],
    ['a key begin marker without end', '-----BEGIN RSA PRIVATE KEY----- cut off'],
    ['a word that is not bearer', 'bearers carry'],
    ['an address without password', 'https://host.test/x'],
    ['a count of tokens', 'max_tokens: 50'],
  ])('keeps %s', (_, text) => {
    expect(redactSecrets(text)).toEqual({ text, redacted: false })
    expect(sanitizeToolText(text)).toBe(text)
  })

  it('removes control characters and trims, giving nothing for an empty result', () => {
    expect(sanitizeToolText('  a\u0000b\u0007c\u007f \n')).toBe('abc')
    expect(sanitizeToolText(' \u0001 ')).toBeUndefined()
    expect(sanitizeToolText(42)).toBeUndefined()
  })

  it.each([
    ['a Windows path', '.\\src\\\\a.ts', 'src/a.ts'],
    ['leading and dotted parts', '/./a/./b/', 'a/b'],
    ['a path that climbs out', '../../etc/passwd', '../../etc/passwd (unsafe path)'],
    ['a path holding a secret', 'tmp/token=abc', 'tmp/[redacted] (path sanitized)'],
    ['both notes', '../token=abc', '../[redacted] (path sanitized; unsafe path)'],
    ['nothing left', '/./', undefined],
    ['a path already normal', 'src/lib/a.ts', 'src/lib/a.ts'],
    ['dots inside names', '.config/a..b/c.d', '.config/a..b/c.d'],
    ['a doubled slash', 'a//b', 'a/b'],
    ['a trailing dot part', 'a/.', 'a'],
    ['a trailing climb', 'a/..', 'a/.. (unsafe path)'],
    ['a lone climb', '..', '.. (unsafe path)'],
  ])('normalises %s', (_, path, expected) => {
    expect(sanitizeToolPath(path)).toBe(expected)
  })

  it('stays linear on a long output full of near misses', () => {
    const nearMisses = 'eyJabcdefgh.eyJ -----BEGIN PRIVATE KEY----- --token= bearer sk-short token password '.repeat(20_000)
    const started = performance.now()
    const { redacted } = redactSecrets(nearMisses)
    expect(redacted).toBe(true)
    expect(performance.now() - started).toBeLessThan(5_000)
  })
})
