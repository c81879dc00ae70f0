import { newId } from '../ids.js';

// What a project holds besides its threads for the conversation's needs: specifications with their
// milestones, tasks, note files (seedable by fixtures), and the version of its usage counts.

export function planOf(state, projectId) {
  let plan = state.plans.get(projectId);
  if (!plan) {
    plan = { specifications: [], milestones: [], tasks: [], notes: new Map(), usageVersion: 0 };
    state.plans.set(projectId, plan);
  }
  return plan;
}

export function addSpecification(plan, input, now) {
  const specification = { id: newId('spec'), createdAt: now, updatedAt: now, status: 'draft', kind: 'general', ...input };
  plan.specifications.push(specification);
  return specification;
}

export function addMilestone(plan, input, now) {
  const milestone = { id: newId('milestone'), createdAt: now, status: 'planned', specificationId: null, ...input };
  plan.milestones.push(milestone);
  return milestone;
}

export function addTask(plan, input, now) {
  const task = { id: newId('task'), createdAt: now, status: 'todo', originSessionId: null, ...input };
  plan.tasks.push(task);
  return task;
}

// The usage of one thread from the usage attachments of its answers.
export function threadUsage(messages) {
  let totalTokens = 0;
  let costUsd = 0;
  let priced = 0;
  let calls = 0;
  for (const message of messages) {
    for (const attachment of message.attachments ?? []) {
      if (attachment.kind !== 'research-turn-usage') continue;
      calls += 1;
      totalTokens += (attachment.promptTokens ?? 0) + (attachment.completionTokens ?? 0);
      if (typeof attachment.costUsd === 'number') {
        costUsd += attachment.costUsd;
        priced += 1;
      }
    }
  }
  return {
    totalTokens,
    costUsd: priced > 0 ? Math.round(costUsd * 1e6) / 1e6 : null,
    costSource: priced > 0 ? 'estimated' : null,
    costPartial: priced > 0 && priced < calls,
  };
}
