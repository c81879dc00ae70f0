import { describe, expect, it } from 'vitest'
import { translateEnglish } from '../../i18n/translate'
import { appConfigurationFailureText, needsAppConfiguration } from '../../app/utils/app-config-guard'
import { isValidModelFormat, normalizeDownloadProgress, normalizeModelList } from '../../app/utils/model-catalog'
import {
  filterModelOptions, formatContextLength, modelDisplayName, modelOptions, modelPriceLine,
} from '../../app/utils/model-options'
import { visibleRows } from '../../app/utils/virtual-rows'

describe('isValidModelFormat', () => {
  it.each([
    ['openai:gpt-4.1-mini', true],
    ['openai:o1-preview', true],
    ['local:qwen2.5-coder-7b', true],
    ['openrouter:anthropic/claude-sonnet-4', true],
    ['anthropic:claude_3+opus', true],
    ['google:gemini-2.5-pro', true],
    ['openai:', false],
    ['mistral:large', false],
    ['OpenAI:gpt-4', false],
    ['openai:gpt 4', false],
    ['openai gpt-4', false],
    [' openai:gpt-4', false],
    ['openai:gpt-4\n', false],
  ])('%j is %s', (text, valid) => {
    expect(isValidModelFormat(text)).toBe(valid)
  })
})

describe('local model download progress', () => {
  it.each([
    ['a known total', { status: 'downloading', downloadedBytes: 50, totalBytes: 200 }, 50, 200],
    ['a total of 0', { status: 'downloading', downloadedBytes: 0, totalBytes: 0 }, 0, null],
    ['a negative total', { status: 'downloading', downloadedBytes: 10, totalBytes: -1 }, 10, null],
    ['no numbers at all', { status: 'downloading', downloadedBytes: 'x' }, 0, null],
  ])('counts the total only when it is positive: %s', (_name, answer, downloaded, total) => {
    expect(normalizeDownloadProgress('embedding', answer)).toEqual({ model: 'embedding', status: 'downloading', downloadedBytes: downloaded, totalBytes: total })
  })
})

describe('a model list answer', () => {
  it('keeps models with an id and turns an empty error into none', () => {
    expect(normalizeModelList({ models: [{ id: 'a' }, { name: 'no id' }, 'b'], syncedAt: 5, lastError: '' }))
      .toEqual({ models: [{ id: 'a' }], syncedAt: null, lastError: null })
  })
})

describe('model picker entries', () => {
  const t = translateEnglish

  it.each([
    [{ id: 'anthropic/claude-sonnet-4' }, 'claude-sonnet-4 [anthropic]'],
    [{ id: 'x', name: 'Qwen2.5 Coder 7B' }, 'Qwen2.5 Coder 7B'],
    [{ id: 'gpt-4.1' }, 'gpt-4.1'],
  ])('labels %j as %s', (model, label) => {
    expect(modelDisplayName(model)).toBe(label)
  })

  it.each([
    [1_047_576, '1048K'],
    [1_000_000, '1M'],
    [1_250_000, '1.25M'],
    [200_000, '200K'],
    [10_000, '10K'],
    [8192, '8,192'],
  ])('shows a context of %s tokens as %s', (tokens, text) => {
    expect(formatContextLength(tokens)).toBe(text)
  })

  it('marks missing models, adds suggestions and puts a chosen model the list lacks first', () => {
    const models = [
      { id: 'qwen/qwen3-coder', contextLength: 262_144, pricing: { input: 0.2, output: 0.8 }, supportsImages: false },
      { id: 'mistralai/retired', missing: true },
    ]
    const options = modelOptions(models, ['qwen/qwen3-coder', 'openai/gpt-5', 'custom/chosen'], 'custom/chosen', t)
    expect(options.map(({ value, label, listed, context, prices }) => ({ value, label, listed, context, prices }))).toEqual([
      { value: 'custom/chosen', label: 'chosen [custom] (not listed)', listed: false, context: null, prices: null },
      { value: 'qwen/qwen3-coder', label: 'qwen3-coder [qwen]', listed: true, context: '262K', prices: '$0.20/$0.80' },
      { value: 'mistralai/retired', label: 'retired [mistralai] (unavailable)', listed: true, context: null, prices: null },
      { value: 'openai/gpt-5', label: 'gpt-5 [openai]', listed: false, context: null, prices: null },
    ])
  })

  it('filters by name and id, ignoring case', () => {
    const options = modelOptions([{ id: 'qwen2.5-coder-7b', name: 'Qwen2.5 Coder 7B' }, { id: 'anthropic/claude-sonnet-4' }], [], null, t)
    expect(filterModelOptions(options, 'coder 7').map(option => option.value)).toEqual(['qwen2.5-coder-7b'])
    expect(filterModelOptions(options, 'ANTHROPIC').map(option => option.value)).toEqual(['anthropic/claude-sonnet-4'])
    expect(filterModelOptions(options, '  ')).toHaveLength(2)
  })

  it('joins the known prices per million tokens', () => {
    expect(modelPriceLine({ input: 3, output: 15, cacheRead: 0.3, cacheWrite: 3.75 }, t))
      .toBe('in $3.00 · out $15.00 · cache read $0.30 · cache write $3.75 per 1M tokens')
    expect(modelPriceLine({ output: 1.6 }, t)).toBe('out $1.60 per 1M tokens')
    expect(modelPriceLine({}, t)).toBeNull()
  })
})

describe('the rows a scrolled list shows', () => {
  it.each([
    ['the top', 0, { start: 0, end: 12, offset: 0, totalHeight: 36_000 }],
    ['the middle', 3600, { start: 96, end: 112, offset: 3456, totalHeight: 36_000 }],
    ['beyond the end', 99_999, { start: 988, end: 1000, offset: 35_568, totalHeight: 36_000 }],
  ])('at %s of a thousand rows', (_name, scrollTop, window) => {
    expect(visibleRows(scrollTop, 288, 1000, 36)).toEqual(window)
  })

  it('shows every row of a short list', () => {
    expect(visibleRows(0, 288, 3, 36)).toEqual({ start: 0, end: 3, offset: 0, totalHeight: 108 })
  })
})

describe('loading the application configuration before a page', () => {
  it.each([
    ['/', 0, false],
    ['/welcome/app-config', 0, false],
    ['/settings/models', 0, false],
    ['/tools/app-config', 0, true],
    ['/tools/app-config', 3, false],
  ])('%s with %s entries loaded: %s', (path, count, expected) => {
    expect(needsAppConfiguration(path, count)).toBe(expected)
  })

  it('names the failure in the alert', () => {
    expect(appConfigurationFailureText(new Error('Service down'))).toBe('Failed to load app configuration: Service down')
    expect(appConfigurationFailureText('nothing')).toBe('Failed to load app configuration: Unknown error')
  })
})
