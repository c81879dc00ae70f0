import { crc32, deflateRawSync, gunzipSync, gzipSync, inflateRawSync } from 'node:zlib';
import { badRequest } from '../http/errors.js';

// Project archives as tar.gz or zip: written from a list of entries, and read back only after every
// entry was checked. An archive is refused whole, before anything is written, when one entry is not
// a plain file or folder, has a name that could leave the folder it unpacks into, repeats a name,
// or when it unpacks to more than the limits below.

export const maxUploadBytes = 512 * 1024 * 1024;
export const maxUnpackedBytes = 2 * 1024 * 1024 * 1024;
export const maxEntries = 100_000;
export const maxInflation = 200;

const refuse = (sentence) => badRequest(undefined, sentence);

// ---- names ----

const controlCharacter = /[\u0000-\u001f\u007f]/;

/** The entry name without a folder's trailing slash, or a refusal when it could leave its folder. */
export function checkedEntryName(raw) {
  const name = raw.endsWith('/') ? raw.slice(0, -1) : raw;
  const refused = () => refuse(`The archive holds an entry that cannot be restored safely: ${JSON.stringify(raw.slice(0, 200))}.`);
  if (!name || name.startsWith('/') || name.includes('\\') || /^[A-Za-z]:/.test(name) || controlCharacter.test(name)) throw refused();
  if (name.split('/').some((part) => part === '' || part === '.' || part === '..')) throw refused();
  return name;
}

// A file's name may not also be the folder of another entry.
function refuseFilesUsedAsFolders(checked) {
  const files = new Set(checked.filter((entry) => !entry.folder).map((entry) => entry.name));
  for (const { name } of checked) {
    const parts = name.split('/');
    for (let depth = 1; depth < parts.length; depth += 1) {
      const parent = parts.slice(0, depth).join('/');
      if (files.has(parent)) throw refuse(`The archive holds ${JSON.stringify(parent)} as a file and as a folder.`);
    }
  }
}

function checkedEntries(entries) {
  if (entries.length > maxEntries) throw refuse(`The archive holds more than ${maxEntries} entries.`);
  const seen = new Set();
  let total = 0;
  const checked = entries.map((entry) => {
    const name = checkedEntryName(entry.name);
    if (seen.has(name)) throw refuse(`The archive holds ${JSON.stringify(name)} more than once.`);
    seen.add(name);
    total += entry.size;
    if (total > maxUnpackedBytes) throw refuse('The archive unpacks to more than 2 GiB.');
    return { ...entry, name, folder: entry.folder ?? entry.name.endsWith('/') };
  });
  refuseFilesUsedAsFolders(checked);
  return checked;
}

// ---- tar.gz ----

const block = 512;

function octal(buffer, offset, length, value) {
  buffer.write(value.toString(8).padStart(length - 1, '0'), offset, length - 1, 'ascii');
}

function tarHeader(name, size, type) {
  const header = Buffer.alloc(block);
  const bytes = Buffer.from(name, 'utf8');
  if (bytes.length > 100) {
    const cut = name.lastIndexOf('/', 154);
    if (cut <= 0 || Buffer.byteLength(name.slice(cut + 1)) > 100) throw new Error(`The name is too long for the archive: ${name}`);
    header.write(name.slice(cut + 1), 0, 100, 'utf8');
    header.write(name.slice(0, cut), 345, 155, 'utf8');
  } else {
    bytes.copy(header, 0);
  }
  octal(header, 100, 8, type === '5' ? 0o755 : 0o644);
  octal(header, 108, 8, 0);
  octal(header, 116, 8, 0);
  octal(header, 124, 12, size);
  octal(header, 136, 12, Math.floor(Date.now() / 1000));
  header.write(type, 156, 1, 'ascii');
  header.write('ustar\u000000', 257, 8, 'ascii');
  header.fill(' ', 148, 156);
  let sum = 0;
  for (const byte of header) sum += byte;
  header.write(`${sum.toString(8).padStart(6, '0')}\u0000 `, 148, 8, 'ascii');
  return header;
}

function writeTarGz(entries) {
  const parts = [];
  for (const entry of entries) {
    const folder = entry.bytes === undefined;
    const size = folder ? 0 : entry.bytes.length;
    parts.push(tarHeader(folder ? `${entry.name}/` : entry.name, size, folder ? '5' : '0'));
    if (!folder) {
      parts.push(entry.bytes);
      if (size % block) parts.push(Buffer.alloc(block - (size % block)));
    }
  }
  parts.push(Buffer.alloc(block * 2));
  return gzipSync(Buffer.concat(parts));
}

const text = (buffer, offset, length) => {
  const slice = buffer.subarray(offset, offset + length);
  const end = slice.indexOf(0);
  return slice.subarray(0, end < 0 ? length : end).toString('utf8');
};

function tarNumber(buffer, offset, length) {
  const raw = text(buffer, offset, length).trim();
  if (!/^[0-7]*$/.test(raw)) throw refuse('The archive is damaged: an entry header cannot be read.');
  return raw ? parseInt(raw, 8) : 0;
}

function inflatedGzip(bytes) {
  const limit = Math.min(maxUnpackedBytes + 2 * block, Math.max(bytes.length * maxInflation, 64 * 1024));
  try {
    return gunzipSync(bytes, { maxOutputLength: limit });
  } catch (error) {
    if (error?.code === 'ERR_BUFFER_TOO_LARGE' || error instanceof RangeError) {
      throw refuse(`The archive inflates more than ${maxInflation} times or beyond 2 GiB.`);
    }
    throw refuse('The archive is damaged or cut short: it is not a readable tar.gz file.');
  }
}

function readTar(tar) {
  const entries = [];
  let offset = 0;
  for (;;) {
    if (offset + block > tar.length) throw refuse('The archive is damaged or cut short.');
    const header = tar.subarray(offset, offset + block);
    if (header.every((byte) => byte === 0)) break;
    let sum = 0;
    for (let index = 0; index < block; index += 1) sum += index >= 148 && index < 156 ? 32 : header[index];
    if (sum !== tarNumber(header, 148, 8)) throw refuse('The archive is damaged: an entry header does not match its checksum.');
    const type = String.fromCharCode(header[156] || 48);
    const prefix = text(header, 345, 155);
    const name = prefix ? `${prefix}/${text(header, 0, 100)}` : text(header, 0, 100);
    const size = tarNumber(header, 124, 12);
    if (type !== '0' && type !== '5') throw refuse(`The archive holds ${JSON.stringify(name.slice(0, 200))}, which is not a plain file or folder.`);
    const start = offset + block;
    if (start + size > tar.length) throw refuse('The archive is damaged or cut short.');
    entries.push(type === '5' ? { name: name.endsWith('/') ? name : `${name}/`, size: 0 } : { name, size, bytes: tar.subarray(start, start + size) });
    if (entries.length > maxEntries) throw refuse(`The archive holds more than ${maxEntries} entries.`);
    offset = start + Math.ceil(size / block) * block;
  }
  return entries;
}

// ---- zip ----

function writeZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const folder = entry.bytes === undefined;
    const name = Buffer.from(folder ? `${entry.name}/` : entry.name, 'utf8');
    const raw = folder ? Buffer.alloc(0) : entry.bytes;
    const packed = folder ? raw : deflateRawSync(raw);
    const checksum = crc32(raw);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(folder ? 0 : 8, 8);
    local.writeUInt32LE(checksum, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(raw.length, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(0x0314, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(folder ? 0 : 8, 10);
    central.writeUInt32LE(checksum, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(raw.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(((folder ? 0o040755 : 0o100644) << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const damagedZip = () => refuse('The archive is damaged or cut short: it is not a readable zip file.');

function readZip(zip) {
  const endAt = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (endAt < 0 || endAt + 22 > zip.length) throw damagedZip();
  const count = zip.readUInt16LE(endAt + 10);
  if (count > maxEntries) throw refuse(`The archive holds more than ${maxEntries} entries.`);
  let at = zip.readUInt32LE(endAt + 16);
  const entries = [];
  for (let index = 0; index < count; index += 1) {
    if (at + 46 > zip.length || zip.readUInt32LE(at) !== 0x02014b50) throw damagedZip();
    const flags = zip.readUInt16LE(at + 8);
    const method = zip.readUInt16LE(at + 10);
    const packedSize = zip.readUInt32LE(at + 20);
    const size = zip.readUInt32LE(at + 24);
    const nameLength = zip.readUInt16LE(at + 28);
    const extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32);
    const mode = zip.readUInt32LE(at + 38) >>> 16;
    const localAt = zip.readUInt32LE(at + 42);
    const checksum = zip.readUInt32LE(at + 16);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    at += 46 + nameLength + extraLength + commentLength;
    const fileType = mode & 0o170000;
    const folder = name.endsWith('/');
    if ((flags & 1) || (method !== 0 && method !== 8)) throw refuse(`The archive holds ${JSON.stringify(name.slice(0, 200))}, which cannot be read.`);
    if (fileType !== 0 && fileType !== (folder ? 0o040000 : 0o100000)) {
      throw refuse(`The archive holds ${JSON.stringify(name.slice(0, 200))}, which is not a plain file or folder.`);
    }
    if (localAt + 30 > zip.length || zip.readUInt32LE(localAt) !== 0x04034b50) throw damagedZip();
    const localNameLength = zip.readUInt16LE(localAt + 26);
    const localName = zip.subarray(localAt + 30, localAt + 30 + localNameLength).toString('utf8');
    if (localName !== name) throw refuse('The archive is damaged: its entry names disagree.');
    const dataAt = localAt + 30 + localNameLength + zip.readUInt16LE(localAt + 28);
    if (dataAt + packedSize > zip.length) throw damagedZip();
    if (size > Math.max(packedSize, 1) * maxInflation) throw refuse(`The archive inflates more than ${maxInflation} times or beyond 2 GiB.`);
    entries.push({ name, size, method, packed: zip.subarray(dataAt, dataAt + packedSize), checksum, folder });
  }
  return entries;
}

function inflatedZipEntry(entry) {
  if (entry.folder) return undefined;
  let bytes;
  try {
    bytes = entry.method === 0 ? entry.packed : inflateRawSync(entry.packed, { maxOutputLength: Math.max(entry.size, 1) });
  } catch {
    throw damagedZip();
  }
  if (bytes.length !== entry.size || crc32(bytes) !== entry.checksum) throw damagedZip();
  return bytes;
}

// ---- both ----

/** The archive's bytes in the format asked: entries {name, bytes} are files, {name} alone folders. */
export function writeArchive(format, entries) {
  return format === 'zip' ? writeZip(entries) : writeTarGz(entries);
}

const isZip = (bytes) => bytes.length >= 4 && bytes.readUInt32LE(0) === 0x04034b50;
const isGzip = (bytes) => bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;

/** Every entry of an archive after all were checked: Map(name → bytes, or null for a folder). */
export function readArchive(bytes) {
  if (isZip(bytes)) {
    const listed = checkedEntries(readZip(bytes));
    return new Map(listed.map((entry) => [entry.name, inflatedZipEntry(entry) ?? null]));
  }
  if (!isGzip(bytes)) throw refuse('The file is not a backup: send a .tar.gz or .zip archive made by Quorbital.');
  const listed = checkedEntries(readTar(inflatedGzip(bytes)));
  return new Map(listed.map((entry) => [entry.name, entry.bytes ?? null]));
}
