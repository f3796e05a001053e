// Runs the page (build/web/index.html) in headless Chromium and does what a user does:
// gives files to decode or encode, waits for the results and downloads every file
// offered. Used by the suite (tests/web/web_page_test.cc) and the bench
// (bench/browser_compare.sh).
//
//   node drive_page.js PLAN.json
//
// PLAN: {"page": DIR, "serve": false|true, "query": "?level=portable" (optional), "out": DIR,
// "jobs": [JOB...]}, a JOB being
// {"decode": [PATH...]} (the files given together: one run), {"paste": PATH} (the
// file's text pasted),
// or {"encode": PATH, "columns": "", "rows": "", "delimiter": "", "recovery": ""}.
// Each run's results go to OUT/N/ (from 1, in the order of the runs): the downloads
// in files/ under the names the page offers, console.txt (the console as the page shows it),
// errors.txt, code.txt, ms.txt (the run in the worker; wall.txt from the files given
// to the results), memory.txt (the bytes the module's memory grew to), level.txt (the
// kernel table's level) and phases.json (the milliseconds of each step in the worker).
// OUT/requests.txt lists every request the page made that went anywhere but the page's
// own folder or server, OUT/own-requests.txt counts those that went there, and
// OUT/policy.txt names the directive of the page's policy that refused a connection
// tried from the page to another place. Chromium comes from QV27_CHROMIUM or the PATH.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

function findChromium() {
  if (process.env.QV27_CHROMIUM) return process.env.QV27_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) { /* not here */ }
    }
  }
  throw new Error('no Chromium: set QV27_CHROMIUM or put chromium on the PATH');
}

// A static server of the page's folder on a free port of the loopback address.
function serve(dir) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};
  const server = http.createServer((request, response) => {
    const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    const type = types[path.extname(file)] || 'application/octet-stream';
    response.writeHead(200, {'Content-Type': type});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const pageDir = path.resolve(plan.page);
  fs.mkdirSync(plan.out, {recursive: true});
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv27-chromium-'));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'qv27-downloads-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const server = plan.serve ? await serve(pageDir) : null;
  const base = server ? `http://127.0.0.1:${server.address().port}/` :
                        'file://' + pageDir + '/';
  const browser = await puppeteer.launch({executablePath: findChromium(), args,
                                          env: {...process.env}, headless: true});
  const elsewhere = [];
  let own = 0;
  try {
    const page = await browser.newPage();
    const problems = [];
    // QV27_DRIVE_DEBUG=1 shows the page's errors and console lines as they come.
    const debug = (text) => { if (process.env.QV27_DRIVE_DEBUG) console.error(text); };
    page.on('pageerror', (e) => {
      debug(e.message);
      problems.push('page error: ' + e.message);
    });
    page.on('console', (m) => {
      debug(m.text());
      if (m.type() === 'error') problems.push('console: ' + m.text());
    });
    page.on('request', (request) => {
      const url = request.url();
      if (url.startsWith(base)) {
        ++own;
      } else if (!url.startsWith('blob:') && !url.startsWith('data:')) {
        elsewhere.push(url);
      }
    });
    const session = await browser.target().createCDPSession();
    const names = new Map();
    const finished = new Map();
    session.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
    session.on('Browser.downloadProgress', (e) => {
      if (e.state === 'completed' || e.state === 'canceled') finished.set(e.guid, e.state);
    });
    await session.send('Browser.setDownloadBehavior',
                       {behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true});
    await page.goto(base + 'index.html' + (plan.query || ''), {waitUntil: 'load'});
    // The page's policy refuses a connection elsewhere before it is tried.
    const refused = await page.evaluate(() => new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation',
                                (e) => resolve(e.effectiveDirective), {once: true});
      fetch('http://127.0.0.1:9/').then(() => resolve('sent'), () => {});
    }));
    fs.writeFileSync(path.join(plan.out, 'policy.txt'), refused);

    let runs = 0;
    const waitForRuns = (count) => page.waitForFunction(
        (n) => document.querySelectorAll('.job[data-done], .job[data-code=failed]').length >= n,
        {timeout: 20000, polling: 5}, count);
    for (const job of plan.jobs) {
      const began = Date.now();
      const count = 1;
      if (job.decode) {
        const input = await page.$('#decode-files');
        await input.uploadFile(...job.decode.map((p) => path.resolve(p)));
      } else if (job.paste) {
        await page.$eval('#paste', (e, text) => { e.value = text; },
                         fs.readFileSync(job.paste, 'latin1'));
        await page.click('#decode-paste');
      } else if (job.encode) {
        const input = await page.$('#encode-file');
        await input.uploadFile(path.resolve(job.encode));
        for (const field of ['columns', 'rows', 'delimiter', 'recovery']) {
          await page.$eval('#' + field, (e, v) => { e.value = v; }, job[field] || '');
        }
        await page.click('#encode');
      }
      await waitForRuns(runs + count);
      const wall = Date.now() - began;
      // The newest run stands first.
      const results = await page.$$eval('.job', (boxes) => boxes.map((b) => ({
        console: b.querySelector('pre.console').textContent,
        errors: [...b.querySelectorAll('pre.error, pre.notes')].map((e) => e.textContent).join(''),
        code: b.dataset.code, ms: b.dataset.ms, memory: b.dataset.memory, total: b.dataset.total,
        level: b.dataset.level, phases: b.dataset.phases,
        links: b.querySelectorAll('a[download]').length})));
      results.reverse();
      for (let k = runs; k < runs + count; ++k) {
        const dir = path.join(plan.out, String(k + 1));
        fs.mkdirSync(dir, {recursive: true});
        const r = results[k];
        fs.writeFileSync(path.join(dir, 'console.txt'), r.console, 'latin1');
        fs.writeFileSync(path.join(dir, 'errors.txt'), r.errors, 'latin1');
        fs.writeFileSync(path.join(dir, 'code.txt'), String(r.code));
        fs.writeFileSync(path.join(dir, 'ms.txt'), String(r.ms));
        fs.writeFileSync(path.join(dir, 'memory.txt'), String(r.memory));
        fs.writeFileSync(path.join(dir, 'total.txt'), String(r.total));
        fs.writeFileSync(path.join(dir, 'level.txt'), String(r.level));
        fs.writeFileSync(path.join(dir, 'phases.json'), String(r.phases));
        fs.writeFileSync(path.join(dir, 'wall.txt'), String(wall));
        // Each link clicked, as the user does; the file lands in the download folder.
        const links = await page.$$(`.job:nth-last-child(${k + 1}) a[download]`);
        for (const link of links) {
          const before = new Set(names.keys());
          await link.click();
          let guid = null;
          for (let t = 0; t < 6000 && !guid; ++t) {
            guid = [...names.keys()].find((g) => !before.has(g) && finished.has(g)) || null;
            if (!guid) await new Promise((r) => setTimeout(r, 5));
          }
          if (!guid) throw new Error('a download did not end');
          fs.mkdirSync(path.join(dir, 'files'), {recursive: true});
          fs.renameSync(path.join(downloads, guid), path.join(dir, 'files', names.get(guid)));
        }
      }
      runs += count;
    }
    // Less the console lines of the refusal above.
    fs.writeFileSync(path.join(plan.out, 'problems.txt'),
                     problems.filter((p) => !p.includes('http://127.0.0.1:9/')).join('\n'));
  } finally {
    fs.writeFileSync(path.join(plan.out, 'requests.txt'), elsewhere.join('\n'));
    fs.writeFileSync(path.join(plan.out, 'own-requests.txt'), String(own));
    await browser.close();
    if (server) server.close();
    fs.rmSync(profile, {recursive: true, force: true});
    fs.rmSync(downloads, {recursive: true, force: true});
  }
}

main().catch((error) => {
  console.error('drive_page: ' + (error && error.stack || error));
  process.exit(1);
});
