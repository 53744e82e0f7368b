// What every browser test shares: the service started from a copy of the
// binary (natively, or the exe under Wine), a page from another origin in
// headless Chromium that the browser treats as a public site, the checks,
// and a teardown that waits for the service to be gone.
//
// Environment: TESSAVIN_SERVER is the service binary; with TESSAVIN_WINE_RUN
// (tests/wine-run) it is the Windows exe, run under Wine. CHROMIUM overrides
// /usr/bin/chromium.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const binary = process.env.TESSAVIN_SERVER;
const wineRun = process.env.TESSAVIN_WINE_RUN && path.resolve(process.env.TESSAVIN_WINE_RUN);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const failures = [];
export function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

// A fresh folder for one run: `app/` holds the service and its data.
export function makeRoot(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Starts a copy of the service in root/app, whose data/music `prepare`
// (given the music folder) fills first; resolves once it answers a ping,
// with { child, port }.
export async function startService(root, prepare) {
  const app = path.join(root, 'app');
  const music = path.join(app, 'data', 'music');
  fs.mkdirSync(music, { recursive: true });
  await prepare(music);
  const copy = path.join(app, path.basename(binary));
  fs.copyFileSync(binary, copy);
  fs.chmodSync(copy, 0o755);
  const [command, args] = wineRun ? [wineRun, [copy]] : [copy, []];
  const child = spawn(command, args, {
    cwd: root,
    env: { ...process.env, ZELVO_NO_SELF_UPDATE: '1' },
    stdio: 'ignore',
  });
  const portFile = path.join(app, 'service_port.txt');
  for (let i = 0; i < 1200 && child.exitCode === null; i++) {
    if (fs.existsSync(portFile)) {
      const port = Number(fs.readFileSync(portFile, 'utf8'));
      try {
        const answer = await fetch(`http://127.0.0.1:${port}/api/ping`);
        if ((await answer.json()).ok) return { child, port };
      } catch {
        // not answering yet
      }
    }
    await sleep(100);
  }
  await stopService({ child });
  throw new Error('the service did not start');
}

// Kills the service and resolves once its process is gone.
export async function stopService(service) {
  const child = service?.child;
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGKILL');
  await exited;
}

// A page server on loopback, and a Chromium page on it whose origin counts
// as a public site, so that the browser applies its local-network rules to
// the calls, as it does for the real front end.
export async function openPage() {
  const pageServer = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><title>front end</title><body></body>');
  });
  await new Promise((resolve) => pageServer.listen(0, '127.0.0.1', resolve));
  const pagePort = pageServer.address().port;
  const origin = `http://127.0.0.1:${pagePort}`;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
      `--ip-address-space-overrides=127.0.0.1:${pagePort}=public`,
    ],
  });
  const context = await browser.newContext();
  await context.grantPermissions(['local-network-access'], { origin });
  const page = await context.newPage();
  return { browser, page, origin, pageServer };
}

// Closes what was opened, waits for the service to end, removes the root,
// prints the verdict and ends the process with it.
export async function finish({ opened, service, root }) {
  await opened?.browser.close();
  opened?.pageServer.close();
  await stopService(service);
  fs.rmSync(root, { recursive: true, force: true });
  console.log(failures.length ? `${failures.length} failed` : 'all passed');
  process.exit(failures.length ? 1 : 0);
}
