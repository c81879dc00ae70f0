import { secretPrefixes } from '../ids.js';

const prefixes = Object.values(secretPrefixes).join('|');
const prefixedSecret = new RegExp(`\\b(${prefixes})_[A-Za-z0-9_-]{8,}`, 'g');
const bearerValue = /\b(Bearer)\s+[^\s"',;]+/gi;
const secretAssignment = /\b(token|ticket|secret|password|service_token|api_?key)(["']?\s*[:=]\s*["']?)[^\s"',;&}]+/gi;

// Removes anything that looks like a credential from a line of text before it is written anywhere.
export function redactSecrets(text) {
  return String(text)
    .replace(prefixedSecret, '$1_[redacted]')
    .replace(bearerValue, '$1 [redacted]')
    .replace(secretAssignment, '$1$2[redacted]');
}

const secretKey = /token|ticket|secret|password|authorization|api_?key/i;

// A copy of a JSON value with the values of secret-named keys masked, for the request log.
export function maskSecretFields(value) {
  if (Array.isArray(value)) return value.map(maskSecretFields);
  if (value === null || typeof value !== 'object') return value;
  const masked = {};
  for (const [key, inner] of Object.entries(value)) {
    masked[key] = secretKey.test(key) && inner !== null && inner !== undefined ? '***' : maskSecretFields(inner);
  }
  return masked;
}
