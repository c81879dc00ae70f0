import { badRequest } from '../http/errors.js';
import { arrayField, objectBody, stringField } from '../http/validate.js';
import { writeServiceLog } from './service_logs.js';

// Test control: POST /__fixture/service-log {lines, date?} appends lines to the service's day log
// (texts as they are, objects as JSON lines) and publishes "service:log" for them.
export function serviceLogFixtureRoutes(svc) {
  function append(body) {
    const input = objectBody(body);
    const lines = (arrayField(input, 'lines', { required: true, maxItems: 100_000 }) ?? []).map((line, index) => {
      if (typeof line === 'string') return line;
      if (line !== null && typeof line === 'object' && !Array.isArray(line)) return JSON.stringify(line);
      throw badRequest(`lines[${index}] must be a text or an object`);
    });
    const date = stringField(input, 'date', { maxLength: 40 });
    const at = date ? new Date(date) : new Date(svc.clock.now());
    if (Number.isNaN(at.getTime())) throw badRequest('date must be an ISO date');
    return { body: writeServiceLog(svc, lines, at) };
  }

  return [{ method: 'POST', path: '/__fixture/service-log', handler: ({ body }) => append(body) }];
}
