import { onMounted, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue'

// Names the tab list inside a tabs component, which offers no attribute for it.
export function useTabListLabel(root: Ref<{ $el?: Element } | null>, label: MaybeRefOrGetter<string>): void {
  const apply = () => root.value?.$el?.querySelector?.('[role="tablist"]')?.setAttribute('aria-label', toValue(label))
  onMounted(apply)
  watch([root, () => toValue(label)], apply, { flush: 'post' })
}
