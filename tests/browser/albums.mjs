// A page from another origin shows a grid of albums with thumbnails of
// their covers, as the music front end's album view does, then finds an
// album by the pinyin initials of its artist typed into a search box.
//
// Environment: TESSAVIN_SERVER is the service binary; with TESSAVIN_WINE_RUN
// (tests/wine-run) it is the Windows exe, run under Wine. CHROMIUM overrides
// /usr/bin/chromium.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, finish, makeRoot, openPage, startService } from './harness.mjs';

// Albums tagged and covered by Debian's tools: one by 鄧麗君 (traditional)
// with a square JPEG cover, one by 周杰伦 with a wide PNG, one by a Latin
// name without a cover.
const kAlbums = [
  { folder: '鄧麗君/淡淡幽情', artist: '鄧麗君', album: '淡淡幽情', title: '月亮代表我的心',
    cover: ['cover.jpg', 'testsrc=s=1200x1200'] },
  { folder: 'Jay/叶惠美', artist: '周杰伦', album: '叶惠美', title: '晴天',
    cover: ['folder.png', 'testsrc=s=900x300'] },
  { folder: 'Band/Double', artist: 'Band', album: 'Double', title: 'Opening' },
];

function makeAlbums(music) {
  const ff = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', ...args]);
  for (const a of kAlbums) {
    const folder = path.join(music, a.folder);
    fs.mkdirSync(folder, { recursive: true });
    ff('-f', 'lavfi', '-i', 'sine=frequency=440:duration=0.5', '-c:a', 'flac',
       '-metadata', `title=${a.title}`, '-metadata', `artist=${a.artist}`,
       '-metadata', `album=${a.album}`, '-metadata', `album_artist=${a.artist}`,
       '-metadata', 'track=1', path.join(folder, '01.flac'));
    if (a.cover) {
      ff('-f', 'lavfi', '-i', a.cover[1], '-frames:v', '1', path.join(folder, a.cover[0]));
    }
  }
}

// In the page: the album grid at 160 px, each cell an <img> of the album's
// cover thumbnail; then a search as the user types "dlj".
async function albumView(api) {
  const out = {};
  let answer;
  for (;;) {
    answer = await fetch(`${api}/api/music/albums?sort=name&limit=100`);
    if (answer.status === 200) break;
  }
  const albums = (await answer.json()).albums;
  const grid = document.createElement('div');
  document.body.append(grid);
  const loads = albums.map((album) => new Promise((resolve) => {
    const cell = document.createElement('figure');
    const image = document.createElement('img');
    const caption = document.createElement('figcaption');
    caption.textContent = `${album.name} · ${album.albumArtist}`;
    cell.append(image, caption);
    grid.append(cell);
    image.onload = () => resolve([album.name, image.naturalWidth, image.naturalHeight]);
    image.onerror = () => resolve([album.name, 'none']);
    image.src = `${api}/api/music/cover?size=160&path=${encodeURIComponent(album.cover)}`;
  }));
  out.cells = await Promise.all(loads);
  out.captions = [...grid.querySelectorAll('figcaption')].map((c) => c.textContent);

  const box = document.createElement('input');
  document.body.append(box);
  box.value = 'dlj';
  const found = await fetch(`${api}/api/music/search?q=${encodeURIComponent(box.value)}`);
  const result = await found.json();
  out.search = [found.status, result.albums.map((a) => a.name), result.artists.map((a) => a.name),
                result.tracks.map((t) => t.title)];
  return out;
}

const root = makeRoot('tessavin-albums-browser-');
let service;
let opened;
try {
  service = await startService(root, makeAlbums);
  opened = await openPage();
  const { page, origin } = opened;
  await page.goto(origin);
  const out = await page.evaluate(albumView, `http://127.0.0.1:${service.port}`);
  console.log(JSON.stringify(out));
  // By name, pinyin for Chinese: Double, 淡淡幽情 (dan dan), 叶惠美 (ye).
  check(JSON.stringify(out.captions) ===
        JSON.stringify(['淡淡幽情 · 鄧麗君', 'Double · Band', '叶惠美 · 周杰伦']),
        `the grid's albums in order: ${out.captions}`);
  check(JSON.stringify(out.cells) === JSON.stringify([
    ['淡淡幽情', 160, 160], ['Double', 'none'], ['叶惠美', 160, 53]]),
        `thumbnails of 160 px, aspect kept, none where there is no cover: ${JSON.stringify(out.cells)}`);
  check(out.search[0] === 200 && JSON.stringify(out.search[1]) === '["淡淡幽情"]' &&
        JSON.stringify(out.search[2]) === '["鄧麗君"]' &&
        JSON.stringify(out.search[3]) === '["月亮代表我的心"]',
        `"dlj" finds 鄧麗君's album: ${JSON.stringify(out.search)}`);
} catch (error) {
  check(false, `${error.stack ?? error}`);
}
await finish({ opened, service, root });
