import { conflict, HttpError } from '../http/errors.js';
import { newSecret, secretPrefixes } from '../ids.js';

export const flowLifetimeMs = 10 * 60 * 1000;

// The browser sees only the approval id; the flow id stays with the client that started the flow.
export function startFlow(state, clock, userId) {
  const flow = {
    id: newSecret(secretPrefixes.signInFlow),
    approvalId: newSecret(secretPrefixes.approval),
    status: 'pending',
    userId,
    createdAt: clock.now(),
    expiresAt: clock.now() + flowLifetimeMs,
    enrolledAt: undefined,
  };
  state.flows.set(flow.id, flow);
  state.approvals.set(flow.approvalId, flow.id);
  return flow;
}

function flowRefusal(status, error, code, message) {
  return new HttpError(status, { error, code, message });
}

// A flow that may still be read: unknown ids answer 404 and expired flows 410, with the codes
// that make a polling client give up.
export function liveFlow(state, clock, flowId) {
  const flow = state.flows.get(flowId);
  if (!flow) {
    throw flowRefusal(404, 'Unknown sign-in flow', 'service_session_invalid', 'Start sign-in again.');
  }
  if (clock.now() >= flow.expiresAt) {
    throw flowRefusal(410, 'Sign-in flow expired', 'service_session_expired', 'Start sign-in again.');
  }
  return flow;
}

export function flowForApproval(state, clock, approvalId) {
  const flowId = state.approvals.get(approvalId);
  const flow = flowId && state.flows.get(flowId);
  if (!flow || clock.now() >= flow.expiresAt) return undefined;
  return flow;
}

export function decideFlow(flow, outcome, userId) {
  if (flow.status !== 'pending') return false;
  flow.status = outcome;
  if (userId) flow.userId = userId;
  return true;
}

// Marks a completed flow as exchanged; each flow yields one session only.
export function claimFlowForEnrolment(flow, clock) {
  if (flow.enrolledAt !== undefined) {
    throw conflict('Sign-in flow already used', 'oauth_flow_used', 'This sign-in was already exchanged for a session');
  }
  if (flow.status === 'pending') {
    throw conflict('Sign-in not completed', 'oauth_flow_pending', 'The sign-in has not been approved yet');
  }
  if (flow.status === 'failed') {
    throw conflict('Sign-in failed', 'oauth_flow_failed', 'The account provider did not approve this sign-in');
  }
  flow.enrolledAt = clock.now();
}
