import { computed, ref, watch, type Ref } from 'vue'
import { cleanView, copyView, draftChanges, draftKinds, keptOtherViews, reorderBarEntries, type ViewsDraft } from '../utils/notes/views-draft'
import { defaultKindView, kindViewEntries, viewsOfKind } from '../utils/notes/views'
import type { NoteKind, Translate } from '../utils/notes/types'

// The Views tab's draft of one kind: a copy of its views, the default and the picked view, plus the
// left-bar orders it changed in other kinds. The kind's part is reset whenever its stored views,
// default or fields change; another kind's orders are dropped once that kind's stored views change
// (saved, or changed elsewhere), so orders a failed save did not send stay to be sent again.
export function useKindViewsDraft(kind: Readonly<Ref<NoteKind>>, kinds: Readonly<Ref<NoteKind[]>>, t: Translate) {
  function storedDraft(): ViewsDraft {
    const views = viewsOfKind(kind.value, kinds.value, t).map(copyView)
    const defaultView = defaultKindView(kind.value, kinds.value, t)?.id ?? null
    return { views, defaultView, picked: defaultView ?? views[0]?.id ?? '', others: {} }
  }

  const draft = ref<ViewsDraft>(storedDraft())
  const storedKey = computed(() => JSON.stringify([kind.value.views ?? null, kind.value.defaultView ?? null, kind.value.fields]))
  watch(storedKey, () => {
    draft.value = { ...storedDraft(), others: draft.value.others }
  })
  watch(kinds, (after, before) => {
    draft.value = { ...draft.value, others: keptOtherViews(draft.value.others, before, after) }
  })
  watch(() => kind.value.name, () => {
    draft.value = storedDraft()
  })

  const stored = computed(() => {
    void storedKey.value
    return storedDraft()
  })
  const changed = computed(() => JSON.stringify(draft.value.views.map(cleanView)) !== JSON.stringify(stored.value.views.map(cleanView))
    || draft.value.defaultView !== stored.value.defaultView
    || Object.keys(draft.value.others).length > 0)
  const barEntries = computed(() => kindViewEntries(draftKinds(kinds.value, kind.value.name, draft.value), t))

  return {
    draft,
    changed,
    barEntries,
    reorderBar: (ids: string[]) => {
      draft.value = reorderBarEntries(draft.value, kinds.value, kind.value.name, ids, t)
    },
    discard: () => {
      draft.value = storedDraft()
    },
    changes: () => draftChanges(draft.value),
  }
}
