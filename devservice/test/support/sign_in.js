// Signs in as a user through the sign-in flow, the fixture standing in for the browser.
export async function signIn(service, { userId } = {}) {
  const start = await service.api('POST', '/auth/oauth/start', { body: {} });
  await service.fixture('oauth', { flowId: start.body.flow_id, outcome: 'completed', ...(userId ? { userId } : {}) });
  const enrolled = await service.api('POST', '/auth/enroll', { body: { flow_id: start.body.flow_id } });
  if (enrolled.status !== 200) throw new Error(`enrol answered ${enrolled.status}`);
  return enrolled.body.service_token;
}

export const demo = Object.freeze({ user: 'user-demo', team: 'team-demo', project: 'project-demo' });

// Adds a second user with a team of their own, for tests of what one team must not see of another.
export async function seedOtherTeam(service) {
  await service.fixture('seed', {
    users: [{ id: 'user-other', name: 'Other User', email: 'other@quorbital.test' }],
    teams: [{ id: 'team-other', name: 'Other team', members: [{ userId: 'user-other', role: 'owner' }] }],
    projects: [{ id: 'project-other', name: 'Other project', teamId: 'team-other', ownerId: 'user-other' }],
  });
  return signIn(service, { userId: 'user-other' });
}
