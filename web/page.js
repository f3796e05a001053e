// The page: hands the files to the program in a worker and shows what it made. The
// worker is started from a blob of its script (qv27-worker.js), which works both from
// the folder (file://) and from a server. The page's address may ask for the module
// without vectors (?level=portable), which a browser without them gets anyway.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const kProgressFrom = 4 * 1024 * 1024;  // texts smaller than this end too soon to follow

  const options = {portable: new URLSearchParams(location.search).get('level') === 'portable'};
  const source = '(' + qv27Worker.toString() + ')(' + JSON.stringify(options) + ')';
  const worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
  const queue = [];
  let current = null;

  // The packed DOS date of a time in this machine's zone, as the program reads a file's.
  function dosStamp(ms) {
    const d = new Date(ms);
    let p = [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(),
             d.getSeconds()];
    if (p[0] < 1980) p = [1980, 1, 1, 0, 0, 0];
    if (p[0] > 2107) p = [2107, 12, 31, 23, 59, 58];
    const date = (p[0] - 1980) * 512 + p[1] * 32 + p[2];
    const time = p[3] * 2048 + p[4] * 32 + Math.floor(p[5] / 2);
    return (date * 65536 + time) >>> 0;
  }

  // The worker reads the file itself.
  function given(file) {
    const ms = file.lastModified;
    return {name: file.name, file, stamp: dosStamp(ms), seconds: Math.floor(ms / 1000),
            nanoseconds: (ms % 1000 + 1000) % 1000 * 1e6};
  }

  // What a terminal shows of the console's bytes: CR LF ends a line, a CR alone goes
  // back to the line's start.
  function shown(text) {
    return text.split('\r\n').map((line) => line.slice(line.lastIndexOf('\r') + 1)).join('\n');
  }
  const latin = new TextDecoder('windows-1252');

  function element(tag, attributes, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function download(name, bytes) {
    const a = element('a', {href: URL.createObjectURL(new Blob([bytes])), download: name},
                      name);
    const li = element('li');
    li.append(a, ` (${bytes.byteLength.toLocaleString('en')} bytes)`);
    return li;
  }

  function start(job) {
    queue.push(job);
    if (!current) next();
  }

  function next() {
    current = queue.shift() || null;
    if (!current) {
      $('status').textContent = 'Ready.';
      $('progress').hidden = true;
      return;
    }
    const box = element('article', {class: 'job'});
    box.append(element('h3', {}, current.title));
    current.console = element('pre', {class: 'console'});
    current.consoleText = '';
    box.append(current.console);
    current.box = box;
    $('results').prepend(box);
    $('status').textContent = current.title + ' ...';
    $('progress').value = 0;
    $('progress').hidden = current.size < kProgressFrom;
    const {words, files, input, answers} = current;
    current.began = performance.now();
    worker.postMessage({words, files, input, answers}, input ? [input] : []);
  }

  worker.onmessage = (event) => {
    const m = event.data;
    if (m.kind === 'progress') {
      $('progress').value = m.total > 0 ? m.done / m.total : 0;
    } else if (m.kind === 'console') {
      current.consoleText += latin.decode(m.bytes);
      current.console.textContent = shown(current.consoleText);
    } else if (m.kind === 'failed') {
      current.box.append(element('p', {class: 'error'}, 'The page failed: ' + m.message));
      current.box.dataset.code = 'failed';
      next();
    } else if (m.kind === 'done') {
      finish(current, m);
      next();
    }
  };

  function finish(job, m) {
    const box = job.box;
    const errors = latin.decode(m.errors);
    if (errors) box.append(element('pre', {class: m.code === 0 ? 'notes' : 'error'}, errors));
    if (m.code !== 0) box.append(element('p', {class: 'error'}, `Ended with exit code ${m.code}.`));
    const list = element('ul', {class: 'downloads'});
    for (const o of m.outputs) {
      if (job.encode) {
        const text = latin.decode(o.bytes);
        const area = element('textarea', {rows: '8', readonly: '', spellcheck: 'false', wrap: 'off',
                                          'aria-label': o.name});
        area.value = text;
        const copy = element('button', {type: 'button'}, 'Copy ' + o.name);
        copy.onclick = () => {
          area.select();
          if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
          else document.execCommand('copy');
        };
        box.append(area, copy);
      }
      list.append(download(o.name, o.bytes));
    }
    if (m.outputs.length) box.append(list);
    box.dataset.code = String(m.code);
    box.dataset.ms = m.ms.toFixed(1);
    box.dataset.memory = String(m.memory);
    box.dataset.level = m.level;
    box.dataset.phases = JSON.stringify(m.phases);
    box.dataset.total = (performance.now() - job.began).toFixed(1);
    box.dataset.done = '1';
  }

  const answers = () => ($('replace').checked ? 'Y' : 'N').repeat(64);

  // The files given together are one run, read one after the other as one text, as
  // `qv27 D a.eml b.eml c.eml` reads them: a file sent in several mails is rebuilt.
  // In the order of their names, as a shell gives `*.eml`; a name given twice (from
  // two folders) is read once.
  function decodeFiles(files) {
    const byName = new Map();
    for (const file of files) if (!byName.has(file.name)) byName.set(file.name, file);
    const names = [...byName.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    if (!names.length) return;
    let size = 0;
    for (const file of byName.values()) size += file.size;
    start({title: 'Decode ' + names.join(', '), size, words: ['D', ...names],
           files: names.map((name) => given(byName.get(name))), answers: answers()});
  }

  const drop = $('drop');
  const chooser = $('decode-files');
  drop.onclick = () => chooser.click();
  drop.onkeydown = (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      chooser.click();
    }
  };
  chooser.onchange = () => {
    decodeFiles([...chooser.files]);
    chooser.value = '';
  };
  drop.ondragover = (e) => {
    e.preventDefault();
    drop.classList.add('over');
  };
  drop.ondragleave = () => drop.classList.remove('over');
  drop.ondrop = (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    decodeFiles([...e.dataTransfer.files]);
  };
  // Files dropped beside the zone are not opened by the browser in place of the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());

  $('decode-paste').onclick = () => {
    const text = new TextEncoder().encode($('paste').value);
    start({title: 'Decode the pasted text', size: text.byteLength, words: ['D', '-'],
           input: text.buffer, answers: answers()});
  };

  $('encode').onclick = () => {
    const file = $('encode-file').files[0];
    if (!file) {
      $('status').textContent = 'Choose a file to encode first.';
      $('encode-file').focus();
      return;
    }
    const words = ['E', file.name];
    const columns = $('columns').value.trim();
    const rows = $('rows').value.trim();
    if (columns || rows) words.push(columns || '68');
    if (rows) words.push(rows);
    if ($('delimiter').value) words.push($('delimiter').value);
    if ($('recovery').value) words.push($('recovery').value);
    start({title: 'Encode ' + file.name, size: file.size, words, files: [given(file)],
           answers: 'N', encode: true});
  };
})();
