// The status page as its user sees it: opened in Chromium at the service's
// own address, it shows the version, the linked folders and the track count;
// a folder name made of markup shows as text; the page loads nothing but
// itself; and a page of another site cannot read it.
//
// Environment: TESSAVIN_SERVER is the service binary. CHROMIUM overrides
// /usr/bin/chromium.
import fs from 'node:fs';
import path from 'node:path';
import { check, finish, makeRoot, openPage, startService } from './harness.mjs';

const root = makeRoot('tessavin-status-');
const elsewhere = path.join(root, 'elsewhere');
let service;
let opened;
try {
  fs.mkdirSync(path.join(elsewhere, 'Album'), { recursive: true });
  for (const name of ['1.mp3', '2.flac']) fs.writeFileSync(path.join(elsewhere, 'Album', name), 'x');
  service = await startService(root, (music) => {
    fs.symlinkSync(elsewhere, path.join(music, '<img src=x onerror=window.pwned=1>'));
  });
  opened = await openPage();
  const { page, origin } = opened;

  // Another site's page cannot read it.
  await page.goto(`${origin}/`);
  const readable = await page.evaluate(async (port) => {
    try {
      await (await fetch(`http://127.0.0.1:${port}/`)).text();
      return true;
    } catch {
      return false;
    }
  }, service.port);
  check(!readable, 'a page of another site cannot read the status page');

  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const address = `http://127.0.0.1:${service.port}/`;
  // The first look may still be scanning; the page reloads itself until done.
  await page.goto(address);
  await page.waitForFunction(() => document.body.innerText.includes('2 tracks'), null,
    { timeout: 60000 });
  const text = await page.evaluate(() => document.body.innerText);
  check(text.includes('Tessavin Server is running.'), 'it says the service runs');
  check(text.includes('1.5.0'), 'it shows the version');
  check(text.includes(address), 'it shows the address');
  check(text.includes('<img src=x onerror=window.pwned=1>'), 'a folder name of markup shows as text');
  check(text.includes(`${elsewhere} (reachable)`), 'the linked folder shows where it leads');
  check(await page.evaluate(() => document.images.length === 0 && !window.pwned),
    'no markup from a folder name came alive');
  check(requests.every((url) => url === address), `it loads nothing but itself: ${requests}`);

  await page.setExtraHTTPHeaders({ 'Accept-Language': 'zh-CN,zh;q=0.9' });
  await page.goto(address);
  check((await page.evaluate(() => document.documentElement.lang)) === 'zh-Hans',
    'a Chinese reader gets the Chinese page');
} catch (error) {
  check(false, `${error.stack || error}`);
} finally {
  await finish({ opened, service, root });
}
