import { badRequest } from './errors.js';

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The request body as an object; a missing body counts as {} when `optional`.
export function objectBody(body, { optional = false } = {}) {
  if (body === undefined && optional) return {};
  if (!isObject(body)) throw badRequest('The request body must be a JSON object');
  return body;
}

export function stringField(object, key, { required = false, maxLength = 10_000, allowEmpty = false, trim = true } = {}) {
  const value = object[key];
  if (value === undefined || value === null) {
    if (required) throw badRequest(`${key} is required`);
    return undefined;
  }
  if (typeof value !== 'string') throw badRequest(`${key} must be a string`);
  const text = trim ? value.trim() : value;
  if (!allowEmpty && text.length === 0) throw badRequest(`${key} must not be empty`);
  if (text.length > maxLength) throw badRequest(`${key} must be at most ${maxLength} characters`);
  return text;
}

export function booleanField(object, key) {
  const value = object[key];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'boolean') throw badRequest(`${key} must be a boolean`);
  return value;
}

export function enumField(object, key, allowed, { required = false } = {}) {
  const value = object[key];
  if (value === undefined || value === null) {
    if (required) throw badRequest(`${key} is required`);
    return undefined;
  }
  if (!allowed.includes(value)) throw badRequest(`${key} must be one of ${allowed.join(', ')}`);
  return value;
}

export function objectField(object, key, { required = false } = {}) {
  const value = object[key];
  if (value === undefined || value === null) {
    if (required) throw badRequest(`${key} is required`);
    return undefined;
  }
  if (!isObject(value)) throw badRequest(`${key} must be an object`);
  return value;
}

export function arrayField(object, key, { required = false, maxItems = 1000 } = {}) {
  const value = object[key];
  if (value === undefined || value === null) {
    if (required) throw badRequest(`${key} is required`);
    return undefined;
  }
  if (!Array.isArray(value)) throw badRequest(`${key} must be a list`);
  if (value.length > maxItems) throw badRequest(`${key} must hold at most ${maxItems} entries`);
  return value;
}

export function stringListField(object, key, options = {}) {
  const list = arrayField(object, key, options);
  if (list === undefined) return undefined;
  list.forEach((item, index) => {
    if (typeof item !== 'string' || item.length === 0) throw badRequest(`${key}[${index}] must be a non-empty string`);
  });
  return list;
}

export function integerField(object, key, { min = 0, max = Number.MAX_SAFE_INTEGER, required = false } = {}) {
  const value = object[key];
  if (value === undefined || value === null) {
    if (required) throw badRequest(`${key} is required`);
    return undefined;
  }
  if (!Number.isSafeInteger(value) || value < min || value > max) {
    throw badRequest(`${key} must be an integer from ${min} to ${max}`);
  }
  return value;
}

// A decimal integer from the query string; anything else in it is refused, not guessed at.
export function queryInteger(query, key, { min = 0, max = Number.MAX_SAFE_INTEGER, fallback } = {}) {
  const all = query.getAll(key);
  if (all.length === 0) return fallback;
  const text = all[0];
  if (all.length > 1 || !/^\d+$/.test(text) || !Number.isSafeInteger(Number(text))) {
    throw badRequest(`${key} must be an integer from ${min} to ${max}`, 'Invalid query parameter');
  }
  const value = Number(text);
  if (value < min || value > max) {
    throw badRequest(`${key} must be an integer from ${min} to ${max}`, 'Invalid query parameter');
  }
  return value;
}
