// The MCP servers the service knows, per place: an application list per team (or user alone), a
// list per project and user, and the list a project's repository declares.

export const secretMask = '••••';
const secretName = /key|token|secret|password|auth|credential/i;
const bareVariable = /^\$\{[A-Za-z_][A-Za-z0-9_]*\}$/;

export function appPlace(scope) {
  return scope.teamId ? `app:team:${scope.teamId}` : `app:user:${scope.userId}`;
}

export function projectPlace(projectId, userId) {
  return `project:${projectId}:${userId}`;
}

export function repositoryPlace(projectId) {
  return `repository:${projectId}`;
}

export function serversAt(state, place) {
  if (!state.mcp.places.has(place)) state.mcp.places.set(place, []);
  return state.mcp.places.get(place);
}

function maskedValue(value, masked) {
  return masked && !bareVariable.test(value) ? secretMask : value;
}

// Environment values named like a secret, and every header value, leave the service masked; a bare
// "${VAR}" names a variable and stays readable.
export function maskedEnvironment(env) {
  return Object.fromEntries(Object.entries(env ?? {}).map(([name, value]) => [name, maskedValue(value, secretName.test(name))]));
}

export function maskedHeaders(headers) {
  return Object.fromEntries(Object.entries(headers ?? {}).map(([name, value]) => [name, maskedValue(value, true)]));
}

// The stored values of a form sent back: a masked value keeps what was stored under that name, a
// name left out is gone, anything else is taken as typed.
export function keptSecrets(sent, stored) {
  return Object.fromEntries(Object.entries(sent ?? {}).map(([name, value]) => [name, value === secretMask && stored?.[name] !== undefined ? stored[name] : value]));
}

export function estimatedToolTokens(tools) {
  return Math.round(JSON.stringify(tools.map(({ name, title, description }) => ({ name, title, description }))).length / 4);
}
