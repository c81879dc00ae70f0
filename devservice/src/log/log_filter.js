// The service side of the log filters: the same search text and field conditions the interface
// applies to a page it reads itself.

function recordOf(line) {
  try {
    const parsed = JSON.parse(line);
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) return parsed;
  } catch {
    // A plain text line.
  }
  return { message: line };
}

function fieldValue(record, field, line) {
  if (field !== 'message') return record[field];
  return record.msg ?? record.message ?? line;
}

function token(value) {
  if (value === undefined) return 'undefined';
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function holds(condition, record, line) {
  const value = fieldValue(record, condition.field, line);
  const text = value === undefined ? '' : typeof value === 'string' ? value : token(value);
  const held = condition.match === 'contains'
    ? condition.values.some((wanted) => text.toLowerCase().includes(wanted.toLowerCase()))
    : condition.values.includes(token(value));
  return condition.mode === 'exclude' ? !held : held;
}

function isCondition(value) {
  return value !== null && typeof value === 'object'
    && typeof value.field === 'string'
    && (value.mode === 'include' || value.mode === 'exclude')
    && (value.match === 'is' || value.match === 'contains')
    && Array.isArray(value.values) && value.values.every((entry) => typeof entry === 'string');
}

// The filters of the query's JSON text, or null when the text is not a well-formed filter.
export function parseLogFilters(text) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object') return null;
  if (parsed.join !== 'and' && parsed.join !== 'or') return null;
  if (!Array.isArray(parsed.conditions) || !parsed.conditions.every(isCondition)) return null;
  return { join: parsed.join, conditions: parsed.conditions.filter((entry) => entry.field.trim() && entry.values.length > 0) };
}

export function matchesLogFilter(line, search, filters) {
  const needle = search.trim().toLowerCase();
  if (needle && !line.toLowerCase().includes(needle)) return false;
  if (!filters || filters.conditions.length === 0) return true;
  const record = recordOf(line);
  return filters.join === 'or'
    ? filters.conditions.some((condition) => holds(condition, record, line))
    : filters.conditions.every((condition) => holds(condition, record, line));
}
