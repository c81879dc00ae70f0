import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { launchChromium } from './harness/chromium.js';

// Composer image preparation on Chromium's own decoders and canvas: sizes, types, the original-file
// rule, orientation, the limits and the white under transparency that JPEG cannot keep.
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const esbuild = createRequire(join(root, 'web/package.json'))('esbuild');

async function imagesScript() {
  const built = await esbuild.build({
    entryPoints: [join(root, 'web/app/utils/research/composerImages.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    globalName: 'composerImages',
    target: 'es2022',
  });
  return built.outputFiles[0].text;
}

// Page helpers: images drawn on a canvas and encoded by the browser, a JPEG given an orientation
// tag, a PNG of noise, and a summary of a preparation result.
function pageHelpers() {
  window.drawn = async ({ width, height, type, quality, paint }) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (paint === 'gradient') {
      const gradient = context.createLinearGradient(0, 0, width, height);
      gradient.addColorStop(0, '#1e3a8a');
      gradient.addColorStop(1, '#f59e0b');
      context.fillStyle = gradient;
      context.fillRect(0, 0, width, height);
    } else if (paint === 'half-transparent') {
      context.fillStyle = '#204080';
      context.fillRect(0, 0, width / 2, height);
    } else if (paint === 'noise-with-hole') {
      const image = context.createImageData(width, height);
      for (let start = 0; start < image.data.length; start += 65536) {
        crypto.getRandomValues(image.data.subarray(start, start + 65536));
      }
      for (let y = 0; y < height; y += 1) {
        for (let x = 0; x < width; x += 1) {
          image.data[(y * width + x) * 4 + 3] = x < 64 && y < 64 ? 0 : 255;
        }
      }
      context.putImageData(image, 0, 0);
    } else {
      context.fillStyle = '#3b82f6';
      context.fillRect(0, 0, width, height);
    }
    return new Promise(done => canvas.toBlob(done, type, quality));
  };
  // An Exif block with one orientation entry, placed right after the JPEG's start marker.
  window.withOrientation = async (jpeg, orientation) => {
    const bytes = new Uint8Array(await jpeg.arrayBuffer());
    const tiff = [0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0];
    const body = [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff];
    const segment = [0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
    return new Blob([bytes.subarray(0, 2), new Uint8Array(segment), bytes.subarray(2)], { type: 'image/jpeg' });
  };
  window.summary = async (result) => {
    if (result.error) return { error: result.error.key, params: result.error.params };
    const { image } = result;
    const decoded = await createImageBitmap(await (await fetch(image.previewUrl)).blob());
    const summary = {
      mimeType: image.mimeType, width: image.width, height: image.height, bytes: image.bytes,
      originalBytes: image.originalBytes, dataBytes: atob(image.data).length,
      previewWidth: decoded.width, previewHeight: decoded.height,
    };
    decoded.close();
    return summary;
  };
  window.prepare = (blob, name, reduction = 'balanced') =>
    window.composerImages.prepareComposerImage(blob, name, 'file', reduction).then(window.summary);
}

let browser;
let page;
before(async () => {
  browser = await launchChromium();
  page = await browser.newPage();
  await page.setContent('<!doctype html><title>images</title>');
  await page.addScriptTag({ content: await imagesScript() });
  await page.evaluate(pageHelpers);
});
after(() => browser?.close());

describe('composer image preparation in Chromium', () => {
  for (const [reduction, width, height] of [['balanced', 2048, 1536], ['small', 1024, 768], ['original', 4000, 3000]]) {
    it(`reduces a 4000×3000 JPEG with the ${reduction} setting to ${width}×${height}`, async () => {
      const result = await page.evaluate(async (setting) => {
        const jpeg = await window.drawn({ width: 4000, height: 3000, type: 'image/jpeg', quality: 0.95, paint: 'gradient' });
        return window.prepare(jpeg, 'photos/holiday.jpg', setting);
      }, reduction);
      assert.equal(result.mimeType, 'image/jpeg');
      assert.deepEqual([result.width, result.height], [width, height]);
      assert.deepEqual([result.previewWidth, result.previewHeight], [width, height]);
      assert.equal(result.dataBytes, result.bytes);
    });
  }

  it('sends an unreduced PNG as its own file when re-encoding it is not smaller', async () => {
    const result = await page.evaluate(async () => {
      const png = await window.drawn({ width: 1000, height: 800, type: 'image/png', paint: 'flat' });
      const prepared = await window.composerImages.prepareComposerImage(png, 'flat.png', 'file', 'balanced');
      const original = window.composerImages.toBase64(new Uint8Array(await png.arrayBuffer()));
      return { sameData: prepared.image.data === original, ...(await window.summary(prepared)) };
    });
    assert.equal(result.mimeType, 'image/png');
    assert.equal(result.sameData, true);
    assert.equal(result.bytes, result.originalBytes);
  });

  for (const [paint, mimeType] of [['gradient', 'image/jpeg'], ['half-transparent', 'image/png']]) {
    it(`sends ${paint === 'gradient' ? 'an opaque' : 'a transparent'} WebP as ${mimeType}`, async () => {
      const result = await page.evaluate(async (fill) => {
        const webp = await window.drawn({ width: 600, height: 400, type: 'image/webp', quality: 1, paint: fill });
        return window.prepare(webp, 'picture.webp');
      }, paint);
      assert.equal(result.mimeType, mimeType);
      assert.deepEqual([result.width, result.height], [600, 400]);
    });
  }

  it('refuses a 21 MB file before reading it', async () => {
    const result = await page.evaluate(() => {
      const bytes = new Uint8Array(21 * 1024 * 1024);
      bytes.set([137, 80, 78, 71]);
      return window.prepare(new Blob([bytes]), 'C:\\shots\\huge.png');
    });
    assert.deepEqual(result, { error: 'tooLarge', params: { name: 'huge.png', size: '21.0 MB', max: '20.0 MB' } });
  });

  it('refuses text named as a PNG', async () => {
    const result = await page.evaluate(() => window.prepare(new Blob(['not a picture at all']), 'notes.png'));
    assert.deepEqual(result, { error: 'notImage', params: { name: 'notes.png' } });
  });

  it('refuses bytes that start like a PNG but do not decode', async () => {
    const result = await page.evaluate(() => window.prepare(new Blob([new Uint8Array([137, 80, 78, 71, 1, 2, 3])]), 'broken.png'));
    assert.deepEqual(result, { error: 'unreadable', params: { name: 'broken.png' } });
  });

  it('turns a JPEG by its orientation tag', async () => {
    const result = await page.evaluate(async () => {
      const jpeg = await window.drawn({ width: 400, height: 200, type: 'image/jpeg', quality: 0.9, paint: 'gradient' });
      return window.prepare(await window.withOrientation(jpeg, 6), 'rotated.jpg');
    });
    assert.deepEqual([result.width, result.height], [200, 400]);
    assert.deepEqual([result.previewWidth, result.previewHeight], [200, 400]);
  });

  it('lays transparency on white when a PNG too large to send becomes a JPEG', async () => {
    const result = await page.evaluate(async () => {
      const png = await window.drawn({ width: 2048, height: 1536, type: 'image/png', paint: 'noise-with-hole' });
      const prepared = await window.composerImages.prepareComposerImage(png, 'noise.png', 'file', 'balanced');
      const canvas = document.createElement('canvas');
      canvas.width = 16;
      canvas.height = 16;
      const context = canvas.getContext('2d');
      context.drawImage(await createImageBitmap(await (await fetch(prepared.image.previewUrl)).blob()), 0, 0);
      const corner = [...context.getImageData(8, 8, 1, 1).data];
      return { pngBytes: png.size, corner, ...(await window.summary(prepared)) };
    });
    assert.ok(result.pngBytes > 8 * 1024 * 1024, `the fixture PNG has ${result.pngBytes} bytes`);
    assert.equal(result.mimeType, 'image/jpeg');
    assert.ok(result.bytes <= 8 * 1024 * 1024);
    for (const channel of result.corner.slice(0, 3)) assert.ok(channel > 240, `corner ${result.corner}`);
  });
});
