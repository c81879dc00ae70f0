const seededMarker = 'quorbital-harness-storage-seeded';

// Writes browser storage values of `origin` before the page's own scripts run on its first load
// (for example the service profile registry that points the interface at a test service). Later
// reloads in the same tab keep whatever the page changed.
export async function seedLocalStorage(context, origin, values) {
  const entries = Object.entries(values).map(([key, value]) => [key, typeof value === 'string' ? value : JSON.stringify(value)]);
  await context.addInitScript(
    ({ targetOrigin, marker, pairs }) => {
      if (window.location.origin !== targetOrigin || window.sessionStorage.getItem(marker)) return;
      for (const [key, value] of pairs) window.localStorage.setItem(key, value);
      window.sessionStorage.setItem(marker, '1');
    },
    { targetOrigin: origin, marker: seededMarker, pairs: entries },
  );
}
