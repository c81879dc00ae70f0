import { badRequest } from '../http/errors.js';
import { arrayField, objectBody, objectField, stringField } from '../http/validate.js';
import { addNotification } from '../store/notifications.js';
import { addSearchEntry, searchKinds } from '../store/search_entries.js';
import { demoIds } from '../store/seed.js';
import { teamsOfUser } from '../store/teams.js';

const text = (input, key, maxLength = 2000) => stringField(input, key, { allowEmpty: true, trim: false, maxLength });

// Test controls: POST /__fixture/notify {userId?, notification} stores a notification and publishes
// "notification:created" to every socket of the user; POST /__fixture/search {teamId?, userId?,
// projects?, threads?, tasks?, knowledge?} adds records the search finds.
export function notificationFixtureRoutes(svc) {
  const { state, clock, events } = svc;

  function notify(body) {
    const input = objectBody(body);
    const userId = stringField(input, 'userId', { maxLength: 200 }) ?? demoIds.user;
    const given = objectField(input, 'notification');
    if (!given) throw badRequest('notification is required');
    const notification = addNotification(state, userId, {
      id: stringField(given, 'id', { maxLength: 200 }),
      type: stringField(given, 'type', { maxLength: 100 }),
      title: text(given, 'title'),
      message: text(given, 'message', 20_000),
      createdAt: stringField(given, 'createdAt', { maxLength: 40 }),
      readAt: stringField(given, 'readAt', { maxLength: 40 }),
      data: objectField(given, 'data'),
    }, clock.iso());
    // A socket belongs to one team or to the user's own scope: publish once to each.
    const audiences = [{ teamId: null, userId }, ...teamsOfUser(state, userId).map((team) => ({ teamId: team.id }))];
    const ids = audiences.map((audience) => events.publish({ type: 'notification:created', data: { notification }, audience }).id);
    return { body: { notification, eventIds: ids } };
  }

  function search(body) {
    const input = objectBody(body);
    const userId = stringField(input, 'userId', { maxLength: 200 });
    const owner = { teamId: userId ? null : (stringField(input, 'teamId', { maxLength: 200 }) ?? demoIds.team), ownerId: userId ?? demoIds.user };
    let added = 0;
    for (const kind of searchKinds) {
      for (const record of arrayField(input, kind, { maxItems: 20_000 }) ?? []) {
        if (record === null || typeof record !== 'object' || Array.isArray(record) || typeof record.id !== 'string') {
          throw badRequest(`${kind} entries must be objects with a text id`);
        }
        addSearchEntry(state, kind, owner, record);
        added += 1;
      }
    }
    return { body: { added } };
  }

  const post = (path, handler) => ({ method: 'POST', path: `/__fixture/${path}`, handler: ({ body }) => handler(body) });
  return [post('notify', notify), post('search', search)];
}
