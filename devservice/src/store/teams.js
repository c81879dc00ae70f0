export const teamRoles = ['owner', 'admin', 'member'];

export function membershipOf(state, teamId, userId) {
  return state.memberships.get(teamId)?.get(userId);
}

export function roleOf(state, teamId, userId) {
  return membershipOf(state, teamId, userId)?.role;
}

export function canManageTeam(state, teamId, userId) {
  const role = roleOf(state, teamId, userId);
  return role === 'owner' || role === 'admin';
}

// The user's teams as the session record lists them.
export function teamsOfUser(state, userId) {
  const teams = [];
  for (const [teamId, members] of state.memberships) {
    const membership = members.get(userId);
    const team = state.teams.get(teamId);
    if (membership && team) teams.push({ id: team.id, name: team.name, role: membership.role });
  }
  return teams.sort((a, b) => a.name.localeCompare(b.name));
}

export function ownerCount(state, teamId) {
  let owners = 0;
  for (const membership of state.memberships.get(teamId)?.values() ?? []) {
    if (membership.role === 'owner') owners += 1;
  }
  return owners;
}

export function publicUser(user) {
  return { id: user.id, name: user.name, email: user.email };
}
