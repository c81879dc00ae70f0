// The service's notion of "now". Tests move it forward to expire tickets, flows and sessions.
export function createClock() {
  let offsetMs = 0;
  return {
    now: () => Date.now() + offsetMs,
    iso: () => new Date(Date.now() + offsetMs).toISOString(),
    advance(ms) {
      offsetMs += ms;
    },
    reset() {
      offsetMs = 0;
    },
  };
}
