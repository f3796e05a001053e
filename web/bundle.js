// Writes the page's worker script: emscripten's glue, the module's bytes in base64 and
// the worker's own code, inside one function that the page starts as a worker from a
// blob (a page opened from its folder may neither start a worker from a file nor
// fetch the module). Usage: node bundle.js GLUE.js MODULE.wasm worker.js PAGE_DIR
'use strict';
const fs = require('fs');
const path = require('path');

const [glue, wasm, worker, pageDir] = process.argv.slice(2);
const text = [
  '// Built from the program\'s sources (web/); the module is in base64 below.',
  '// eslint-disable-next-line no-unused-vars',
  'function qv27Worker() {',
  '\'use strict\';',
  fs.readFileSync(glue, 'utf8'),
  'const moduleBase64 = "' + fs.readFileSync(wasm).toString('base64') + '";',
  fs.readFileSync(worker, 'utf8'),
  '}',
  '',
].join('\n');
fs.mkdirSync(pageDir, {recursive: true});
fs.writeFileSync(path.join(pageDir, 'qv27-worker.js'), text);
