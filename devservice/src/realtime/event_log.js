export const retainedEventCount = 1000;

// Who may receive an event: the members' sockets of one team, or one user's sockets outside teams.
export function audienceSees(audience, viewer) {
  if (audience.everyone) return true;
  if (audience.teamId) return audience.teamId === viewer.teamId;
  return !viewer.teamId && audience.userId === viewer.userId;
}

// Numbers events with decimal ids rising from 1, keeps the newest ones for replay and hands each
// new event to the listeners.
export function createEventLog() {
  let lastId = 0;
  let retained = [];
  const listeners = new Set();

  function envelope(type, scope, data) {
    const event = { id: String(++lastId), type };
    if (scope) event.scope = scope;
    event.data = data;
    return event;
  }

  return {
    publish({ type, scope, data, audience, asText = false }) {
      const entry = { envelope: envelope(type, scope, structuredClone(data)), audience, asText };
      retained.push(entry);
      if (retained.length > retainedEventCount) retained = retained.slice(-retainedEventCount);
      for (const listener of listeners) listener(entry);
      return entry.envelope;
    },
    // An envelope with a fresh id that is sent to one socket only and never replayed.
    unretained(type, scope, data) {
      return envelope(type, scope, data);
    },
    after(lastSeenId) {
      return retained.filter((entry) => Number(entry.envelope.id) > lastSeenId);
    },
    newestId: () => lastId,
    onPublish(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    reset() {
      lastId = 0;
      retained = [];
    },
  };
}
