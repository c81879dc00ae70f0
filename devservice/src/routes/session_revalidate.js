// Checking the caller's session and team access again on request; a signed-out caller is refused
// with 401 by the session check before this runs.
export function sessionRevalidateRoutes() {
  return [
    {
      method: 'POST',
      path: '/auth/session/revalidate',
      access: 'session',
      handler: ({ scope }) => ({ body: { ok: true, teamId: scope.teamId ?? null } }),
    },
  ];
}
