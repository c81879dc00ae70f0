import { badRequest } from './errors.js';

function boundaryOf(contentType) {
  const match = /^multipart\/form-data\s*;.*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(String(contentType ?? ''));
  if (!match) throw badRequest('Send the file as multipart/form-data', 'Invalid upload');
  return match[1] ?? match[2];
}

function headersOf(text) {
  const headers = {};
  for (const line of text.split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return headers;
}

function dispositionOf(value) {
  const name = /(?:^|;)\s*name="([^"]*)"/i.exec(value ?? '')?.[1];
  const fileName = /(?:^|;)\s*filename="([^"]*)"/i.exec(value ?? '')?.[1];
  return { name, fileName };
}

// The parts of a multipart/form-data body: [{name, fileName, contentType, bytes}].
export function multipartParts(buffer, contentType) {
  const delimiter = Buffer.from(`--${boundaryOf(contentType)}`);
  const parts = [];
  let start = buffer.indexOf(delimiter);
  while (start >= 0) {
    const afterDelimiter = start + delimiter.length;
    if (buffer.subarray(afterDelimiter, afterDelimiter + 2).toString() === '--') break;
    const headerEnd = buffer.indexOf('\r\n\r\n', afterDelimiter);
    const next = buffer.indexOf(delimiter, afterDelimiter);
    if (headerEnd < 0 || next < 0) throw badRequest('The multipart body is cut short', 'Invalid upload');
    const headers = headersOf(buffer.subarray(afterDelimiter + 2, headerEnd).toString('utf8'));
    const { name, fileName } = dispositionOf(headers['content-disposition']);
    parts.push({
      name,
      fileName,
      contentType: headers['content-type'] || 'application/octet-stream',
      bytes: buffer.subarray(headerEnd + 4, next - 2),
    });
    start = next;
  }
  return parts;
}
