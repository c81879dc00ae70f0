// Note-link benchmark: `stripNoteLinks` and the note editor's reading of links (`editorNoteLinkScan`)
// on a 1 MB note holding 10,000 links and on 1 MB of unclosed "[[note:a|", beside one regular-
// expression scan of the same text in the same run; and each on 2 MB against 1 MB.
// Prints name=value lines: medians over 31 rounds in milliseconds and the ratios. Run with
// `scripts/bench note-links` (Node with --expose-gc); with the built interface also, in Chromium,
// opening the 1 MB linked note until its editor is ready beside the same text without links.
import { join } from 'node:path';
import { median } from './lib/stats.mjs';
import { importWebModule } from './lib/web-module.mjs';

const rounds = 31;
const warmUps = 5;
const sampleMs = 5;
const megabyte = 1024 * 1024;
if (typeof globalThis.gc !== 'function') throw new Error('run with node --expose-gc (scripts/bench note-links)');


async function loadNoteLinks() {
  return importWebModule("export { stripNoteLinks, editorNoteLinkScan } from './app/utils/notes/note-links'", 'note-links');
}

// A note of `bytes` characters with `links` links spread through its paragraphs.
function linkedNote(bytes, links) {
  const link = (index) => `[[note:note-${index}|Note number ${index}]]`;
  const filler = 'Words of the note go here, with a sentence or two between links. ';
  const per = Math.floor(bytes / links);
  let text = '';
  for (let index = 0; index < links; index += 1) {
    const piece = `${link(index)} `;
    text += piece + filler.repeat(Math.max(0, Math.floor((per - piece.length) / filler.length)));
    if (index % 20 === 19) text += '\n\n';
  }
  return text.padEnd(bytes, '.');
}

const unclosed = (bytes) => '[[note:a|'.repeat(Math.ceil(bytes / 9)).slice(0, bytes);
const scanPattern = /\[\[[a-z]+:[^|\]\s]+\|/g;

// Milliseconds per call of each function, measured alike for baseline and subjects: each is warmed
// up, then every round times each in turn, so a change in the machine's load falls on all of them.
// A sample follows a full collection, so no function pays for another's garbage, and one untimed
// call, so each finds its text and code as warm as the others do; it repeats the call often enough
// to last a few milliseconds (a call of 0.03 ms is not timed alone).
function timeTogether(subjects) {
  const entries = Object.entries(subjects);
  const repeats = new Map();
  for (const [name, run] of entries) {
    const warm = [];
    for (let round = 0; round < warmUps; round += 1) {
      const started = performance.now();
      run();
      warm.push(performance.now() - started);
    }
    repeats.set(name, Math.max(1, Math.ceil(sampleMs / Math.max(median(warm), 0.001))));
  }
  const times = new Map(entries.map(([name]) => [name, []]));
  for (let round = 0; round < rounds; round += 1) {
    for (const [name, run] of entries) {
      const count = repeats.get(name);
      globalThis.gc();
      run();
      const started = performance.now();
      for (let call = 0; call < count; call += 1) run();
      times.get(name).push((performance.now() - started) / count);
    }
  }
  return Object.fromEntries(entries.map(([name]) => [name, median(times.get(name))]));
}

const { stripNoteLinks, editorNoteLinkScan } = await loadNoteLinks();
const cases = {
  linked: (bytes) => linkedNote(bytes, Math.round(10_000 * bytes / megabyte)),
  unclosed,
};
for (const [name, make] of Object.entries(cases)) {
  const one = make(megabyte);
  const two = make(2 * megabyte);
  if (name === 'linked' && editorNoteLinkScan(one) !== 10_000) throw new Error('the editor did not read 10,000 links');
  const { scan, strip, editor, strip2, editor2 } = timeTogether({
    scan: () => one.match(scanPattern),
    strip: () => stripNoteLinks(one),
    editor: () => editorNoteLinkScan(one),
    strip2: () => stripNoteLinks(two),
    editor2: () => editorNoteLinkScan(two),
  });
  console.log(`${name}.scan_ms=${scan.toFixed(2)}`);
  console.log(`${name}.strip_ms=${strip.toFixed(2)}`);
  console.log(`${name}.editor_ms=${editor.toFixed(2)}`);
  console.log(`${name}.strip_ratio=${(strip / scan).toFixed(2)}`);
  console.log(`${name}.editor_ratio=${(editor / scan).toFixed(2)}`);
  console.log(`${name}.strip_2mb_ratio=${(strip2 / strip).toFixed(2)}`);
  console.log(`${name}.editor_2mb_ratio=${(editor2 / editor).toFixed(2)}`);
}

// In Chromium, when the built interface is there: opening a note page until its editor shows the
// text's end, for the 1 MB note with 10,000 links beside the same text with each link's label only.
async function openTimes() {
  const { startReferenceService } = await import('../tests/e2e/browser/harness/devservice.js');
  const { localProfileId, signInAsNewUser, storedToken, webDist } = await import('../tests/e2e/browser/harness/interface.js');
  const { serveStaticDirectory } = await import('../tests/e2e/browser/harness/static_server.js');
  const { existsSync } = await import('node:fs');
  if (!existsSync(join(webDist, 'index.html'))) {
    console.log('chromium=skipped (no built interface)');
    return;
  }
  const project = 'project-demo-personal';
  const server = await serveStaticDirectory(webDist);
  const service = await startReferenceService();
  try {
    const { browser, page } = await signInAsNewUser(server, service, { path: `/v2/projects/${project}/kinds` });
    const token = await storedToken(page, localProfileId);
    const linked = `${linkedNote(megabyte, 10_000)}\n\nThe end.`;
    const plain = stripNoteLinks(linked);
    const create = async (content) => {
      const response = await fetch(`${service.endpoint}/knowledge`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
        body: JSON.stringify({ projectId: project, title: 'Long note', content, kind: 'note' }),
      });
      if (response.status !== 201) throw new Error(`the note was not made: ${response.status}`);
      return (await response.json()).id;
    };
    const ids = { linked: await create(linked), plain: await create(plain) };
    const open = async (id) => {
      const started = Date.now();
      await page.goto(`${server.origin}/v2/projects/${project}/notes/${id}`);
      await page.waitForFunction(() => document.querySelector('[data-testid=note-editor] .ProseMirror')?.textContent.includes('The end.'), null, { timeout: 120_000 });
      return Date.now() - started;
    };
    const times = { linked: [], plain: [] };
    for (let round = 0; round < 3; round += 1) {
      times.plain.push(await open(ids.plain));
      times.linked.push(await open(ids.linked));
    }
    await browser.close();
    const linkedMs = median(times.linked);
    const plainMs = median(times.plain);
    console.log(`chromium.open_linked_ms=${linkedMs}`);
    console.log(`chromium.open_plain_ms=${plainMs}`);
    console.log(`chromium.open_ratio=${(linkedMs / plainMs).toFixed(2)}`);
  } finally {
    await service.stop();
    await server.close();
  }
}

await openTimes();
