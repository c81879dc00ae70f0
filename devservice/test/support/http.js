// One HTTP request to the service. `body` is sent as JSON unless `rawBody` is given.
export async function request(origin, method, path, { body, rawBody, token, team, headers = {} } = {}) {
  const sent = { ...headers };
  if (token) sent.authorization = `Bearer ${token}`;
  if (team) sent['x-quorbital-team-id'] = team;
  let payload = rawBody;
  if (body !== undefined) {
    payload = JSON.stringify(body);
    sent['content-type'] ??= 'application/json';
  }
  const response = await fetch(`${origin}${path}`, { method, headers: sent, body: payload, redirect: 'manual' });
  const text = await response.text();
  let parsed = text;
  if ((response.headers.get('content-type') ?? '').includes('json') && text) parsed = JSON.parse(text);
  return { status: response.status, body: parsed, headers: response.headers };
}
