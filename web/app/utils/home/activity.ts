import type { ActivityItem } from '../activity/activity-items'
import type { Translator } from '../activity/execution-state'

// How the home page's "Now" section reads the runs of every service.

export function activityReason(item: Pick<ActivityItem, 'state' | 'waitingReason'>, t: Translator): string {
  if (item.state === 'incomplete') return t('home.activity.reasons.incomplete')
  if (item.state === 'done') return t('home.activity.reasons.done')
  if (item.waitingReason === 'shell_approval') return t('home.activity.reasons.shellApproval')
  if (item.waitingReason === 'content_review') return t('home.activity.reasons.contentReview')
  return t('home.activity.reasons.decision')
}

export function activityCountsLine(items: readonly Pick<ActivityItem, 'group'>[], t: Translator): string {
  const count = (group: ActivityItem['group']) => items.filter(item => item.group === group).length
  const ended = count('ended')
  return t('home.activity.counts', { needs: count('needs-you'), running: count('running') })
    + (ended > 0 ? t('home.activity.endedToday', { count: ended }) : '')
}
