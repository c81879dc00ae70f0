// The records of notes, their kinds, links and uses as the service answers them.

export interface NoteAttachmentOrigin {
  server?: string
  tool?: string
  madeAt?: string
  threadId?: string
}

export interface NoteAttachment {
  fileName: string
  contentType: string
  size: number
  origin?: NoteAttachmentOrigin
}

export interface NoteSource {
  url: string
  title?: string
  readAt?: string
}

export type FieldValue = string | number | string[] | null | undefined

export interface Note {
  id: string
  projectId: string
  taskId?: string | null
  title: string
  content: string
  kind?: string
  category?: string
  fields?: Record<string, FieldValue>
  tags?: string[]
  source?: string
  status?: string
  isActive?: boolean
  version?: number
  createdAt?: string
  updatedAt?: string
  attachments?: NoteAttachment[]
  sources?: NoteSource[]
}

export type RecordType = 'note' | 'task' | 'insight' | 'specification' | 'milestone'
export type LinkType = 'mentions' | 'supports' | 'contradicts' | 'refines' | 'supersedes' | 'part_of'

export interface TypedLink {
  id: string
  linkType: LinkType | string
  direction: 'out' | 'in'
  other: { type: RecordType | string, id: string, title?: string, kind?: string }
  provenance?: string
}

export interface NoteUse {
  kind: string
  id: string
  title: string | null
  taskId?: string
  useCount: number
}

export type FieldType = 'text' | 'number' | 'date' | 'year' | 'choice' | 'link' | 'media'

export interface NoteKindField {
  key: string
  label: string
  type: FieldType
  options?: string[]
  to?: string
  many?: boolean
  accept?: 'image' | 'video'
  required?: boolean
}

export type ViewMode = 'list' | 'table' | 'timeline' | 'board' | 'outline' | 'master' | 'chart'

export interface KindView {
  id: string
  name: string
  mode: ViewMode
  inSwitch?: boolean
  bar?: { icon?: string, order?: number }
  card?: unknown
  cover?: string
  timeField?: string
  groupField?: string
  boardWidth?: 'narrow' | 'normal' | 'wide'
  hideEmpty?: boolean
  parentField?: string
  layout?: 'side' | 'top' | 'drawer'
  pane?: 'preview' | 'edit'
  detail?: string
  treeField?: string
  chartField?: string
  columns?: string[]
  sortable?: string[]
  filterable?: string[]
  sortBy?: { column: string, direction: 1 | -1 }
  pageSize?: number
}

export type KindPlace = 'ideas' | 'tab' | 'bar'

export interface NoteKind {
  name: string
  label: string
  description?: string | null
  icon?: string | null
  checkEveryDays?: number | null
  place?: KindPlace
  hideInIdeas?: boolean | null
  fields: NoteKindField[]
  views?: KindView[] | null
  defaultView?: string | null
  form?: unknown
  layouts?: { preview?: unknown, edit?: unknown } | null
  builtIn?: boolean
}

export interface KindTemplate {
  name: string
  label: string
  description: string
}

/** A translation function as vue-i18n's `t`. */
export type Translate = (key: string, parameters?: Record<string, unknown> | number) => string
