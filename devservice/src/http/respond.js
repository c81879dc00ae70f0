const commonHeaders = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
};

export function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...commonHeaders,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    ...headers,
  });
  res.end(text);
}

// A file's bytes, as a download the page cannot run: the type it was stored with, never sniffed.
export function sendBytes(res, status, bytes, contentType, headers = {}) {
  res.writeHead(status, {
    ...commonHeaders,
    'Content-Type': contentType,
    'Content-Length': bytes.length,
    'Content-Security-Policy': "default-src 'none'; sandbox",
    ...headers,
  });
  res.end(bytes);
}

export function sendHtml(res, status, html, headers = {}) {
  res.writeHead(status, {
    ...commonHeaders,
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Length': Buffer.byteLength(html),
    'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'",
    'Referrer-Policy': 'same-origin',
    ...headers,
  });
  res.end(html);
}

export function sendEmpty(res, status, headers = {}) {
  res.writeHead(status, { ...commonHeaders, 'Content-Length': 0, ...headers });
  res.end();
}
