import { badRequest } from '../http/errors.js';
import { keyPattern } from './knowledge.js';

// A field filter on the notes of one kind, read from the query member "field.{key}.{op}": a note
// passes when one element of its value compares with the filter's value as the operator says.
// Numbers compare as numbers when the value reads as one, everything else in text order; an empty
// element never matches. The value is only ever compared, never read as a pattern.

const operators = new Set(['lt', 'lte', 'gt', 'gte', 'eq']);
const fieldMember = /^field\.(.*)\.([^.]*)$/;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** The filter of the query, null without one; 400 for an unknown operator or a key no field can have. */
export function fieldFilterOf(query) {
  for (const [name, value] of query.entries()) {
    if (!name.startsWith('field.')) continue;
    const match = fieldMember.exec(name);
    if (!match || !operators.has(match[2])) throw badRequest(`Unknown field filter ${name}: use field.{key}.lt, lte, gt, gte or eq`);
    if (!keyPattern.test(match[1])) throw badRequest(`Invalid field key ${match[1]}`);
    return { field: match[1], op: match[2], value };
  }
  return null;
}

const isEmpty = (value) => value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0);

function compared(element, value) {
  const wanted = value.trim() === '' ? Number.NaN : Number(value);
  if (typeof element === 'number' && Number.isFinite(wanted)) return element - wanted;
  return collator.compare(String(element), value);
}

function passes(order, op) {
  switch (op) {
    case 'lt': return order < 0;
    case 'lte': return order <= 0;
    case 'gt': return order > 0;
    case 'gte': return order >= 0;
    default: return order === 0;
  }
}

export function matchesFieldFilter(note, filter) {
  const stored = note.fields?.[filter.field];
  const elements = Array.isArray(stored) ? stored : [stored];
  return elements.some((element) => !isEmpty(element) && passes(compared(element, filter.value), filter.op));
}
