// A page from another origin plays, through the decoded route, the kinds
// Chromium cannot play from their own bytes: APE, WMA 2, WMA Lossless and
// ALAC (16 and 24 bits). Each must report its real duration and, after a
// seek to 90 %, play on from there within a second.
//
// Environment: TESSAVIN_SERVER is the service binary; with TESSAVIN_WINE_RUN
// (tests/wine-run) it is the Windows exe, run under Wine. TESSAVIN_TAGLIB_SAMPLES
// holds TagLib's sample files. CHROMIUM overrides /usr/bin/chromium.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, finish, makeRoot, openPage, startService } from './harness.mjs';

const samples = process.env.TESSAVIN_TAGLIB_SAMPLES;

// The files, made by Debian's ffmpeg from a generated tone, and TagLib's
// samples; with the duration ffprobe reads from each.
function makeMusic(music) {
  const ff = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', ...args]);
  const tone = path.join(music, 'tone.wav');
  ff('-f', 'lavfi', '-i', 'aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=120', tone);
  ff('-i', tone, '-c:a', 'alac', path.join(music, 'Tone ALAC.m4a'));
  ff('-i', tone, '-c:a', 'alac', '-sample_fmt', 's32p', path.join(music, 'Tone ALAC 24.m4a'));
  ff('-i', tone, '-c:a', 'wmav2', '-b:a', '128k', path.join(music, 'Tone.wma'));
  fs.rmSync(tone);
  fs.copyFileSync(path.join(samples, 'mac-399.ape'), path.join(music, 'Sample.ape'));
  fs.copyFileSync(path.join(samples, 'lossless.wma'), path.join(music, 'Sample Lossless.wma'));
  return fs.readdirSync(music).map((name) => [name, Number(execFileSync('ffprobe', [
    '-v', 'error', '-show_entries', 'format=duration', '-of', 'default=nw=1:nk=1',
    path.join(music, name)]).toString())]);
}


// In the page: play one file through the decoded route, seek to 90 %, and
// time how long until playback moves on from there.
async function playAndSeek([api, name]) {
  const audio = document.createElement('audio');
  document.body.append(audio);
  const event = (type) => new Promise((resolve, reject) => {
    audio.addEventListener(type, resolve, { once: true });
    audio.addEventListener('error', () => reject(new Error(audio.error?.message ?? 'error')),
                           { once: true });
  });
  try {
    const loaded = event('loadedmetadata');
    audio.src = `${api}/api/music/decoded?path=${encodeURIComponent(name)}`;
    await loaded;
    const duration = audio.duration;
    await audio.play();
    const target = duration * 0.9;
    const asked = performance.now();
    audio.currentTime = target;
    await new Promise((resolve) => {
      const done = () => (audio.currentTime > target + 0.05 || audio.ended) && resolve();
      audio.addEventListener('timeupdate', done);
      audio.addEventListener('ended', resolve);
    });
    return { duration, target, playedTo: audio.currentTime, ms: performance.now() - asked,
             error: audio.error?.message ?? null };
  } catch (error) {
    return { error: String(error) };
  } finally {
    audio.pause();
    audio.remove();
  }
}

const root = makeRoot('tessavin-decoded-browser-');
let service;
let opened;
try {
  let files = [];
  service = await startService(root, (music) => { files = makeMusic(music); });
  opened = await openPage();
  const { page, origin } = opened;
  const api = `http://127.0.0.1:${service.port}`;
  await page.goto(origin);
  for (const [name, seconds] of files) {
    const out = await page.evaluate(playAndSeek, [api, name]);
    check(out.error === null, `${name}: plays (${out.error})`);
    // ASF states its length in whole milliseconds, MP4 and APE exactly.
    check(Math.abs(out.duration - seconds) < 0.05, `${name}: duration ${out.duration} of ${seconds}`);
    check(out.playedTo >= out.target && out.ms < 1000,
          `${name}: after a seek to ${out.target?.toFixed(2)} s, at ${out.playedTo?.toFixed(2)} s ` +
          `in ${out.ms?.toFixed(0)} ms`);
  }
} catch (error) {
  check(false, `${error.stack ?? error}`);
}
await finish({ opened, service, root });
