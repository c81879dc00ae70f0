import { redactSecrets } from '../log/redact.js';

function dayName(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `service-${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}.log`;
}

// The service's own day logs, kept in memory: each file is its redacted lines and its size in
// UTF-8 bytes (every line ended by a line feed).
export function createServiceLogs() {
  const files = new Map();

  return {
    // Newest first.
    names: () => [...files.keys()].sort().reverse(),
    file: (name) => files.get(name),
    // Appends lines to the day file of `at`; answers {file, offset, text}: where the text starts.
    append(lines, at = new Date()) {
      const name = dayName(at);
      const file = files.get(name) ?? { lines: [], sizeBytes: 0 };
      files.set(name, file);
      const redacted = lines.map((line) => redactSecrets(line).replace(/[\r\n]+/g, ' '));
      const text = redacted.map((line) => `${line}\n`).join('');
      const offset = file.sizeBytes;
      file.lines.push(...redacted);
      file.sizeBytes += Buffer.byteLength(text, 'utf8');
      return { file: name, offset, text };
    },
    reset: () => files.clear(),
  };
}

// One page of `lines` in the shape the interface's log reader answers: pages aligned to `limit`,
// `latest` the last one, an offset past the end the last one too.
export function logPage(name, lines, sizeBytes, { offset, limit, latest }) {
  const totalLines = lines.length;
  const totalPages = Math.ceil(totalLines / limit);
  const lastPage = totalPages === 0 ? 0 : totalPages - 1;
  const pageIndex = latest ? lastPage : Math.min(Math.floor(offset / limit), lastPage);
  const start = pageIndex * limit;
  const pageLines = lines.slice(start, start + limit);
  return {
    file: name,
    offset: start,
    limit,
    page: totalPages === 0 ? 0 : pageIndex + 1,
    sizeBytes,
    totalLines,
    totalPages,
    lines: pageLines,
    nextOffset: start + pageLines.length,
    hasMore: start + pageLines.length < totalLines,
  };
}
