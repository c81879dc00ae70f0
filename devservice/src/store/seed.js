import { seedDemoKnowledge } from './knowledge_seed.js';
import { seedDemoPlan } from './plan_seed.js';
import { seedDemoJobs } from './jobs_seed.js';

export const demoIds = Object.freeze({
  user: 'user-demo',
  team: 'team-demo',
  project: 'project-demo',
  personalProject: 'project-demo-personal',
});

// Fills an empty state with the demo user, the demo team (the user is its owner), the team's
// project and one project of the user's own, so that a new user sees a project before choosing a team.
// `demoNotes` adds kinds and notes of every status to the team's project (the demo, not the tests).
export function seedDemoData(state, { now, workspaceDir, demoNotes = false }) {
  const createdAt = new Date(now).toISOString();
  state.users.set(demoIds.user, {
    id: demoIds.user,
    name: 'Demo User',
    email: 'demo@quorbital.test',
    createdAt,
  });
  state.teams.set(demoIds.team, { id: demoIds.team, name: 'Demo team', createdAt });
  state.memberships.set(demoIds.team, new Map([[demoIds.user, { role: 'owner', joinedAt: createdAt }]]));
  state.projects.set(demoIds.project, {
    id: demoIds.project,
    teamId: demoIds.team,
    ownerId: demoIds.user,
    name: 'Demo project',
    purpose: 'Try Quorbital against the reference service',
    description: 'A project seeded by the reference service.',
    directory: `${workspaceDir}/demo-project`,
    gitUrl: '',
    tags: ['demo'],
    createdAt,
    updatedAt: createdAt,
  });
  state.projects.set(demoIds.personalProject, {
    id: demoIds.personalProject,
    teamId: null,
    ownerId: demoIds.user,
    name: 'Personal demo project',
    purpose: 'Try Quorbital on your own',
    description: 'A project of the demo user, outside any team.',
    directory: `${workspaceDir}/personal-demo-project`,
    gitUrl: '',
    tags: ['demo'],
    createdAt,
    updatedAt: createdAt,
  });
  if (demoNotes) seedDemoKnowledge(state.knowledge, demoIds.project, createdAt);
  if (demoNotes) seedDemoPlan(state, state.projects.get(demoIds.project), new Date(now).toISOString());
  if (demoNotes) seedDemoJobs(state, demoIds.project, now);
  state.configs.set(
    `team:${demoIds.team}`,
    new Map([['WORKSPACE_DIR', workspaceDir]]),
  );
}
