import { badRequest, notFound } from '../http/errors.js';
import { queryInteger } from '../http/validate.js';
import { matchesLogFilter, parseLogFilters } from '../log/log_filter.js';
import { logPage } from '../store/service_logs.js';

// The service's day logs: the list of files and one page of a file, filtered by the search text
// and the field conditions of the query.
export function serviceLogRoutes(svc) {
  const { serviceLogs } = svc;
  return [
    {
      method: 'GET',
      path: '/logs/service',
      access: 'session',
      handler: () => ({ body: { files: serviceLogs.names() } }),
    },
    {
      method: 'GET',
      path: '/logs/service/content',
      access: 'session',
      handler: ({ query }) => {
        const name = query.get('file') ?? '';
        const file = serviceLogs.file(name);
        if (!file) throw notFound('Log file not found', 'file must be one of the listed log files');
        const limit = queryInteger(query, 'limit', { min: 1, max: 1000, fallback: 100 });
        const offset = queryInteger(query, 'offset', { fallback: 0 });
        const latest = query.get('latest') === 'true';
        const search = query.get('search') ?? '';
        const filtersText = query.get('filters');
        const filters = filtersText === null ? null : parseLogFilters(filtersText);
        if (filtersText !== null && !filters) throw badRequest('filters must be {join, conditions} with well-formed conditions');
        const lines = search.trim() || filters ? file.lines.filter((line) => matchesLogFilter(line, search, filters)) : file.lines;
        return { body: logPage(name, lines, file.sizeBytes, { offset, limit, latest }) };
      },
    },
  ];
}

// Appends lines to today's service log and tells every socket about them as "service:log".
export function writeServiceLog(svc, lines, at) {
  const written = svc.serviceLogs.append(lines, at);
  svc.events.publish({ type: 'service:log', data: written, audience: { everyone: true } });
  return written;
}
