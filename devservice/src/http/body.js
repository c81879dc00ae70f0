import { badRequest, payloadTooLarge, unsupportedMediaType } from './errors.js';

export const defaultBodyLimit = 1024 * 1024;

// Reads the whole request body, refusing more than `limit` bytes.
export function readBody(req, limit) {
  const declared = Number(req.headers['content-length']);
  if (Number.isFinite(declared) && declared > limit) return Promise.reject(payloadTooLarge(limit));
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let refused = false;
    req.on('data', (chunk) => {
      if (refused) return;
      size += chunk.length;
      if (size > limit) {
        refused = true;
        req.pause();
        reject(payloadTooLarge(limit));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (!refused) resolve(Buffer.concat(chunks));
    });
    req.on('error', (error) => {
      if (!refused) reject(error);
    });
  });
}

function isJsonType(contentType) {
  const type = String(contentType || '').split(';')[0].trim().toLowerCase();
  return type === 'application/json' || type.endsWith('+json');
}

// JSON keys that could reach an object's prototype are dropped while parsing.
function withoutPrototypeKeys(key, value) {
  return key === '__proto__' || key === 'constructor' ? undefined : value;
}

// The parsed JSON body, or undefined when the request has none.
export function parseJsonBody(buffer, contentType) {
  if (buffer.length === 0) return undefined;
  if (!isJsonType(contentType)) throw unsupportedMediaType();
  try {
    return JSON.parse(buffer.toString('utf8'), withoutPrototypeKeys);
  } catch (error) {
    throw badRequest(error.message, 'Invalid JSON body');
  }
}
