import { decideFlow, flowForApproval } from '../auth/flows.js';

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function page(title, body) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>
  body { font-family: system-ui, sans-serif; max-width: 32rem; margin: 4rem auto; padding: 0 1rem; color: #1f2937; }
  h1 { font-size: 1.4rem; }
  form { display: flex; gap: 0.75rem; margin-top: 1.5rem; }
  button { font-size: 1rem; padding: 0.5rem 1.25rem; border-radius: 0.4rem; border: 1px solid #9ca3af; cursor: pointer; }
  button[value=approve] { background: #2563eb; border-color: #2563eb; color: white; }
</style>
</head>
<body>
${body}
</body>
</html>
`;
}

function requestPage(approvalId, user) {
  const action = escapeHtml(encodeURIComponent(approvalId));
  return page(
    'Sign in to Quorbital',
    `<h1>Sign in to Quorbital</h1>
<p>The Quorbital app asks to sign in to this reference service as
<strong id="account">${escapeHtml(user.name)}</strong> (${escapeHtml(user.email)}).</p>
<form method="post" action="${action}">
  <button type="submit" name="decision" value="approve">Approve</button>
  <button type="submit" name="decision" value="deny">Deny</button>
</form>`,
  );
}

const unknownRequest = page(
  'Sign-in request not found',
  '<h1 id="outcome">Sign-in request not found</h1>\n<p>This sign-in request is unknown or has expired. Start sign-in again in Quorbital.</p>',
);

const outcomePages = {
  completed: page('Signed in', '<h1 id="outcome">Signed in</h1>\n<p>You can close this window and return to Quorbital.</p>'),
  failed: page('Sign-in denied', '<h1 id="outcome">Sign-in denied</h1>\n<p>You can close this window.</p>'),
};

const decisions = { approve: 'completed', deny: 'failed' };

// The browser half of sign-in: a page with Approve and Deny for one pending flow.
export function approvalPageRoutes(svc) {
  const { state, clock } = svc;
  return [
    {
      method: 'GET',
      path: '/sign-in/:approvalId',
      handler: ({ params }) => {
        const flow = flowForApproval(state, clock, params.approvalId);
        const user = flow && state.users.get(flow.userId);
        if (!flow || !user) return { status: 404, html: unknownRequest };
        if (flow.status !== 'pending') return { html: outcomePages[flow.status] };
        return { html: requestPage(params.approvalId, user) };
      },
    },
    {
      method: 'POST',
      path: '/sign-in/:approvalId',
      handler: ({ params, form }) => {
        const flow = flowForApproval(state, clock, params.approvalId);
        if (!flow) return { status: 404, html: unknownRequest };
        const outcome = decisions[form.get('decision')];
        if (!outcome) return { status: 400, html: requestPage(params.approvalId, state.users.get(flow.userId)) };
        decideFlow(flow, outcome);
        return { html: outcomePages[flow.status] };
      },
    },
  ];
}
