import { appendFileSync, chmodSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { redactSecrets } from './redact.js';

function localDate(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// Writes one redacted line per record: to a daily file under `logDir` when given (directory 0700,
// files 0600), else to standard error.
export function createServiceLog({ logDir } = {}) {
  if (logDir) {
    mkdirSync(logDir, { recursive: true, mode: 0o700 });
    chmodSync(logDir, 0o700);
  }

  function write(level, target, message) {
    const now = new Date();
    const line = `${now.toISOString()} ${level} ${target} ${redactSecrets(message)}\n`;
    if (logDir) {
      const file = join(logDir, `service-${localDate(now)}.log`);
      appendFileSync(file, line, { mode: 0o600 });
    } else {
      process.stderr.write(line);
    }
  }

  return {
    info: (target, message) => write('INFO', target, message),
    warn: (target, message) => write('WARN', target, message),
    error: (target, message) => write('ERROR', target, message),
  };
}
