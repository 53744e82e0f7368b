// A page from another origin plays the tracks of a disc image one after
// another, as a player of an album does: track 2 of a FLAC image with a CUE
// sheet, to its end, then track 3, each through the decoded route, and each
// reports the duration the library gives for it.
//
// Environment: TESSAVIN_SERVER is the service binary; with TESSAVIN_WINE_RUN
// (tests/wine-run) it is the Windows exe, run under Wine. CHROMIUM overrides
// /usr/bin/chromium.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, finish, makeRoot, openPage, startService } from './harness.mjs';

// A 40 s image made by Debian's ffmpeg, and a sheet as a ripper writes it:
// tracks at 0 s, 12.5 s (00:12:37) and 27 s, track 3 with a pregap.
function makeImage(music) {
  const folder = path.join(music, 'Album');
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i',
    'aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=40', '-c:a', 'flac',
    path.join(folder, 'CDImage.flac')]);
  fs.writeFileSync(path.join(folder, 'CDImage.cue'), [
    'PERFORMER "Band"', 'TITLE "Album"', 'FILE "CDImage.wav" WAVE',
    '  TRACK 01 AUDIO', '    TITLE "One"', '    INDEX 01 00:00:00',
    '  TRACK 02 AUDIO', '    TITLE "Two"', '    INDEX 01 00:12:37',
    '  TRACK 03 AUDIO', '    TITLE "Three"', '    INDEX 00 00:25:00', '    INDEX 01 00:27:00', '',
  ].join('\r\n'));
}

// In the page: the library's tracks of the image, then track 2 played from
// near its end until it ends, then track 3 from its start until it moves.
async function playInTurn(api) {
  const events = (audio, type) => new Promise((resolve, reject) => {
    audio.addEventListener(type, resolve, { once: true });
    audio.addEventListener('error', () => reject(new Error(audio.error?.message ?? 'error')),
                           { once: true });
  });
  let library;
  for (;;) {
    const answer = await fetch(`${api}/api/music/library`);
    library = await answer.json();
    if (answer.status === 200) break;
  }
  const tracks = library.tracks.filter((t) => t.path.startsWith('Album/'));
  const out = { paths: tracks.map((t) => t.path), played: [] };
  const audio = document.createElement('audio');
  document.body.append(audio);
  try {
    for (const track of tracks.filter((t) => t.track >= 2)) {
      const loaded = events(audio, 'loadedmetadata');
      audio.src = `${api}/api/music/decoded?path=${encodeURIComponent(track.path)}`;
      await loaded;
      const played = { path: track.path, title: track.title, libraryMs: track.durationMs,
                       duration: audio.duration };
      await audio.play();
      if (track.track === 2) {
        audio.currentTime = audio.duration - 0.4;
        await events(audio, 'ended');
        played.ended = true;
      } else {
        await new Promise((resolve) => {
          const moved = () => audio.currentTime > 0.2 && resolve();
          audio.addEventListener('timeupdate', moved);
        });
        played.moved = audio.currentTime;
      }
      out.played.push(played);
    }
  } catch (error) {
    out.error = String(error);
  } finally {
    audio.pause();
    audio.remove();
  }
  return out;
}

const root = makeRoot('tessavin-disc-browser-');
let service;
let opened;
try {
  service = await startService(root, makeImage);
  opened = await openPage();
  const { page, origin } = opened;
  await page.goto(origin);
  const out = await page.evaluate(playInTurn, `http://127.0.0.1:${service.port}`);
  check(out.error === undefined, `plays (${out.error})`);
  check(JSON.stringify(out.paths) ===
        JSON.stringify(['Album/CDImage.flac:1', 'Album/CDImage.flac:2', 'Album/CDImage.flac:3']),
        `the library lists the image's tracks in its place: ${out.paths}`);
  // Track 2 runs from 12 s 37/75 to 27 s (its end keeps track 3's pregap),
  // track 3 from 27 s to the image's end at 40 s.
  const expected = { 'Album/CDImage.flac:2': 27 - (12 + 37 / 75), 'Album/CDImage.flac:3': 13 };
  check(out.played.length === 2, `both tracks played: ${JSON.stringify(out.played)}`);
  for (const played of out.played) {
    console.log(`${played.path} "${played.title}": the page reports ${played.duration} s, ` +
                `the library ${played.libraryMs} ms`);
    check(Math.abs(played.duration - expected[played.path]) < 0.001,
          `${played.path}: duration ${played.duration} s, expected ${expected[played.path]}`);
    check(Math.abs(played.duration * 1000 - played.libraryMs) < 1,
          `${played.path}: the page's ${played.duration} s is the library's ${played.libraryMs} ms`);
  }
  check(out.played[0]?.ended === true, 'track 2 plays to its end');
  check(out.played[1]?.moved > 0.2, 'track 3 plays on after it');
} catch (error) {
  check(false, `${error.stack ?? error}`);
}
await finish({ opened, service, root });
