import { describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { useThreadArtifacts } from '../../app/composables/mcp/useThreadArtifacts'
import type { ContextChip } from '../../app/utils/research/composer-commands'

function threadArtifacts() {
  let handler: (data: unknown) => void = () => {}
  const drafts: string[] = []
  const added: Blob[] = []
  const chips = ref<ContextChip[]>([])
  const artifacts = useThreadArtifacts({
    sessionId: 'thread-1',
    onOpenEvent: (given) => { handler = given },
    insertDraft: text => drafts.push(text),
    addImages: async (files) => {
      added.push(...files)
      return files.length
    },
    chips,
  })
  return { artifacts, open: (data: unknown) => handler(data), drafts, added, chips }
}

describe('a thread\'s artifacts', () => {
  it.each([
    ['opens a thread file of this thread', { sessionId: 'thread-1', target: { type: 'thread-file', artifactId: 'art-1' } }, 'art-1'],
    ['ignores another thread', { sessionId: 'thread-2', target: { type: 'thread-file', artifactId: 'art-1' } }, null],
    ['ignores a note target', { sessionId: 'thread-1', target: { type: 'note', noteId: 'n' } }, null],
    ['ignores a target without an id', { sessionId: 'thread-1', target: { type: 'thread-file' } }, null],
  ])('%s', (_, event, viewed) => {
    const { artifacts, open } = threadArtifacts()
    open(event)
    expect(artifacts.viewed.value).toBe(viewed)
  })

  it('hands an image to the composer as a file of its own type, a text as a draft, anything else as a chip', async () => {
    const { artifacts, drafts, added, chips } = threadArtifacts()
    const content = (blob: Blob, text = '') => ({ blob: async () => blob, text: async () => text })
    await artifacts.useInMessage({ id: 'i', name: 'cat.png', kind: 'image', state: 'kept', mimeType: 'image/png' }, content(new Blob(['x'], { type: 'application/octet-stream' })))
    await artifacts.useInMessage({ id: 't', name: 'notes.md', kind: 'text', state: 'kept' }, content(new Blob([]), '# Notes'))
    await artifacts.useInMessage({ id: 'z', name: 'a.zip', kind: 'other', state: 'kept' }, content(new Blob([])))
    expect([(added[0] as File).name, added[0]!.type]).toEqual(['cat.png', 'image/png'])
    expect(drafts).toEqual(['notes.md:\n\n# Notes'])
    expect(chips.value).toEqual([{ kind: 'file', id: 'made by an MCP tool in this thread', title: 'a.zip' }])
  })
})
