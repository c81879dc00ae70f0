import { fieldTypeLabel } from './fields'
import { isValidLayout, normalizeLayout, partOption, sameLayout, sectionsInOrder, usualLayout, type GridCatalog, type GridCatalogItem, type GridLayout, type GridOption, type GridPart } from './grid-layout'
import type { KindView, NoteKind, NoteKindField, Translate, ViewMode } from './types'
import { cardFieldsFor, viewsOfKind } from './views'

// Where a kind's notes are shown (note page, preview, quick edit, the card of each view), the parts
// each place can show, and the usual layout of each.

export type LayoutPlace = 'page' | 'preview' | 'edit'
export type LayoutTargetName = LayoutPlace | `card:${string}`
export type MediaShape = 'original' | 'square' | 'landscape' | 'wide' | 'portrait' | 'circle'
export type MediaFit = 'cover' | 'contain'

export interface MediaLook {
  shape: MediaShape
  fit: MediaFit
}

export const mediaShapes: MediaShape[] = ['original', 'square', 'landscape', 'wide', 'portrait', 'circle']
export const mediaFits: MediaFit[] = ['cover', 'contain']
export const cardViewModes: ViewMode[] = ['list', 'board', 'timeline', 'outline', 'master']
/** Blocks that need a stored note. */
export const storedNoteBlocks = ['attachments', 'links', 'sources', 'used', 'details']

export function fieldPartId(key: string): string {
  return `field:${key}`
}

export function isFieldPart(id: string): boolean {
  return id.startsWith('field:')
}

export function fieldKeyOf(id: string): string {
  return id.slice('field:'.length)
}

function mediaOptions(look: MediaLook, t: Translate): GridOption[] {
  return [
    { key: 'shape', label: t('notes.layouts.shape'), default: look.shape, choices: mediaShapes.map(value => ({ value, label: t(`notes.layouts.shapes.${value}`) })) },
    { key: 'fit', label: t('notes.layouts.fit'), default: look.fit, choices: mediaFits.map(value => ({ value, label: t(`notes.layouts.fits.${value}`) })) },
  ]
}

function fieldItem(field: NoteKindField, group: string, look: MediaLook, t: Translate): GridCatalogItem {
  return {
    id: fieldPartId(field.key),
    label: field.label,
    hint: fieldTypeLabel(field.type, t),
    group,
    ...(field.required ? { required: true } : {}),
    ...(field.type === 'media' ? { wide: true, options: mediaOptions(look, t) } : {}),
  }
}

const pageLook: MediaLook = { shape: 'original', fit: 'contain' }

export function notePageCatalog(kind: NoteKind, t: Translate): GridCatalog {
  const block = (id: string, label: string, hint: string, group: string): GridCatalogItem => ({ id, label: t(label), hint: t(hint), group, wide: true })
  return {
    groups: [
      { id: 'fields', cols: 2 },
      { id: 'text', cols: 1 },
      { id: 'files', cols: 1 },
      { id: 'relations', title: t('notes.layouts.relations'), cols: 2 },
      { id: 'about', title: t('notes.layouts.about'), cols: 2 },
    ],
    items: [
      ...kind.fields.map(field => fieldItem(field, field.type === 'link' ? 'relations' : 'fields', pageLook, t)),
      block('text', 'notes.layouts.parts.text', 'notes.layouts.parts.textHint', 'text'),
      block('attachments', 'notes.layouts.parts.attachments', 'notes.layouts.parts.attachmentsHint', 'files'),
      block('links', 'notes.layouts.parts.links', 'notes.layouts.parts.block', 'relations'),
      block('sources', 'notes.layouts.parts.sources', 'notes.layouts.parts.block', 'about'),
      block('used', 'notes.layouts.parts.used', 'notes.layouts.parts.block', 'about'),
      block('details', 'notes.layouts.parts.details', 'notes.layouts.parts.block', 'about'),
    ],
  }
}

export function placeCatalog(kind: NoteKind, place: LayoutPlace, t: Translate): GridCatalog {
  const page = notePageCatalog(kind, t)
  if (place === 'preview') {
    return { ...page, items: [...page.items, { id: 'map', label: t('notes.layouts.parts.map'), hint: t('notes.layouts.parts.mapHint'), group: 'about', wide: true }] }
  }
  if (place === 'edit') return { ...page, items: page.items.filter(item => isFieldPart(item.id) || item.id === 'text') }
  return page
}

export function cardCatalog(kind: NoteKind, mode: ViewMode, t: Translate): GridCatalog {
  const look: MediaLook = { shape: mode === 'board' ? 'landscape' : 'square', fit: 'cover' }
  return {
    unlisted: 'hidden',
    items: [
      { id: 'title', label: t('notes.layouts.parts.title'), hint: t('notes.layouts.parts.titleHint'), required: true },
      ...kind.fields.map(field => fieldItem(field, '', look, t)),
      { id: 'text', label: t('notes.layouts.parts.text'), hint: t('notes.layouts.parts.firstLine') },
      { id: 'updated', label: t('notes.layouts.parts.updated'), hint: t('notes.layouts.parts.updatedHint') },
    ],
  }
}

export function kindPageLayout(kind: NoteKind, t: Translate): GridLayout {
  return normalizeLayout(kind.form ?? null, notePageCatalog(kind, t))
}

export function usualPageLayout(kind: NoteKind, t: Translate): GridLayout {
  return usualLayout(notePageCatalog(kind, t))
}

export function followsPage(kind: NoteKind, place: 'preview' | 'edit'): boolean {
  return !kind.layouts || kind.layouts[place] === undefined || kind.layouts[place] === null
}

export function kindPlaceLayout(kind: NoteKind, place: 'preview' | 'edit', t: Translate): GridLayout {
  const catalog = placeCatalog(kind, place, t)
  if (!followsPage(kind, place)) return normalizeLayout(kind.layouts![place], catalog)
  const page = kindPageLayout(kind, t)
  if (place === 'preview') {
    page.rows.push({ id: 'map', cols: [{ id: 'map', w: 12, sections: [{ id: 'map', cols: 1, items: [{ id: 'map', span: 1 }] }] }] })
  }
  return normalizeLayout(page, catalog)
}

export function usualCardLayout(kind: NoteKind, view: KindView, t: Translate): GridLayout {
  const fields = cardFieldsFor(kind, view).fields
  const facts: GridPart[] = fields.filter(field => field.type !== 'media').slice(0, 3).map(field => ({ id: fieldPartId(field.key), span: 1 }))
  if (view.mode === 'list') facts.push({ id: 'updated', span: 1 })
  const cover = view.cover && kind.fields.some(field => field.key === view.cover) ? fieldPartId(view.cover) : null
  const main = { id: 'main', cols: 1, items: [{ id: 'title', span: 1 }] }
  let layout: GridLayout
  if (view.mode === 'board') {
    main.items.push(...facts)
    layout = { v: 1, hidden: [], rows: [{ id: 'card', cols: [{ id: 'card', w: 12, sections: [
      ...(cover ? [{ id: 'cover', cols: 1, items: [{ id: cover, span: 1 }] }] : []),
      main,
    ] }] }] }
  } else {
    const body = [main, ...(facts.length > 0 ? [{ id: 'facts', cols: Math.min(3, facts.length), at: { s: 1 }, items: facts }] : [])]
    const cols = cover
      ? [
          { id: 'cover', w: 1, at: { s: 2 }, sections: [{ id: 'cover', cols: 1, items: [{ id: cover, span: 1 }] }] },
          { id: 'body', w: 11, at: { s: 10 }, sections: body },
        ]
      : [{ id: 'body', w: 12, sections: body }]
    layout = { v: 1, hidden: [], rows: [{ id: 'card', cols }] }
  }
  return normalizeLayout(layout, cardCatalog(kind, view.mode, t))
}

/** The view's own card, completed against the card catalog; a missing or broken one is the usual card. */
export function kindCardLayout(kind: NoteKind, view: KindView, t: Translate): GridLayout {
  return isValidLayout(view.card) ? normalizeLayout(view.card, cardCatalog(kind, view.mode, t)) : usualCardLayout(kind, view, t)
}

export interface LayoutTarget {
  catalog: GridCatalog
  layout: GridLayout
  usual: GridLayout
  view?: KindView
}

export function layoutTarget(kind: NoteKind, kinds: NoteKind[], target: LayoutTargetName, t: Translate): LayoutTarget | null {
  if (target === 'page') return { catalog: notePageCatalog(kind, t), layout: kindPageLayout(kind, t), usual: usualPageLayout(kind, t) }
  if (target === 'preview' || target === 'edit') {
    const page = kindPlaceLayout({ ...kind, layouts: { ...kind.layouts, [target]: null } }, target, t)
    return { catalog: placeCatalog(kind, target, t), layout: kindPlaceLayout(kind, target, t), usual: page }
  }
  const view = viewsOfKind(kind, kinds, t).find(entry => `card:${entry.id}` === target)
  if (!view || !cardViewModes.includes(view.mode)) return null
  return { catalog: cardCatalog(kind, view.mode, t), layout: kindCardLayout(kind, view, t), usual: usualCardLayout(kind, view, t), view }
}

/** The change of a kind that stores a layout for a place; null or the usual layout stores none. */
export function layoutUpdate(kind: NoteKind, kinds: NoteKind[], target: LayoutTargetName, layout: GridLayout | null, t: Translate): Partial<NoteKind> {
  if (target === 'page') return { form: layout && !sameLayout(layout, usualPageLayout(kind, t)) ? layout : null }
  if (target === 'preview' || target === 'edit') return { layouts: { ...kind.layouts, [target]: layout } }
  const viewId = target.slice('card:'.length)
  const views = viewsOfKind(kind, kinds, t).map((view) => {
    if (view.id !== viewId) return view
    const { card: _card, ...rest } = view
    return layout && !sameLayout(layout, usualCardLayout(kind, rest, t)) ? { ...rest, card: layout } : rest
  })
  return { views }
}

export function hasOwnLayout(kind: NoteKind, kinds: NoteKind[], target: LayoutTargetName, t: Translate): boolean {
  if (target === 'page') return !!kind.form
  if (target === 'preview' || target === 'edit') return !followsPage(kind, target)
  return !!viewsOfKind(kind, kinds, t).find(view => `card:${view.id}` === target)?.card
}

export function mediaLookOf(part: GridPart | undefined, item: GridCatalogItem | undefined): MediaLook {
  const [shapeOption, fitOption] = item?.options ?? []
  const shape = part && shapeOption ? partOption(part, shapeOption) : shapeOption?.default
  const fit = part && fitOption ? partOption(part, fitOption) : fitOption?.default
  return {
    shape: mediaShapes.includes(shape as MediaShape) ? (shape as MediaShape) : ((shapeOption?.default as MediaShape) ?? 'original'),
    fit: mediaFits.includes(fit as MediaFit) ? (fit as MediaFit) : ((fitOption?.default as MediaFit) ?? 'contain'),
  }
}

/** The labels of the parts a layout shows, in reading order. */
export function shownPartLabels(layout: GridLayout, catalog: GridCatalog): string[] {
  const labels = new Map(catalog.items.map(item => [item.id, item.label]))
  return sectionsInOrder(layout).flatMap(section => section.items.map(item => labels.get(item.id) ?? item.id))
}
