import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { repositoryRoot } from './devservice.js';
import { seedLocalStorage } from './local_storage.js';

// The built interface: QUORBITAL_WEB_DIST (a CMake build's web/output/public), else web/.output/public.
export const webDist = process.env.QUORBITAL_WEB_DIST ?? join(repositoryRoot, 'web/.output/public');

export function assertBuiltInterface() {
  if (!existsSync(join(webDist, 'index.html'))) throw new Error(`no built interface in ${webDist}: run npm run generate in web/`);
}

export const localProfileId = '00000000-0000-4000-8000-000000000001';

// Seeds the service profile registry of the interface at `origin` (the first profile active) and
// the session token of every profile that carries one.
export async function seedProfiles(context, origin, profiles) {
  const values = {
    'quorbital-service-profiles-v1': {
      profiles: profiles.map(({ token: _token, ...profile }) => profile),
      activeProfileId: profiles[0].id,
    },
  };
  for (const profile of profiles) {
    if (profile.token) values[`quorbital-service-session-token:${profile.id}`] = profile.token;
  }
  await seedLocalStorage(context, origin, values);
}

// The session token the interface keeps for a profile in this page's storage, or null.
export function storedToken(page, profileId) {
  return page.evaluate((id) => window.localStorage.getItem(`quorbital-service-session-token:${id}`), profileId);
}

// The requests the reference service has answered, oldest first.
export async function answeredRequests(service) {
  const response = await fetch(`${service.origin}/__fixture/requests`);
  return (await response.json()).requests;
}
