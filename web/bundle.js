// Writes the page's worker script: emscripten's glue, the two modules' bytes in base64
// (with 128-bit vectors and without) and the worker's own code, inside one function
// that the page starts as a worker from a blob (a page opened from its folder may
// neither start a worker from a file nor fetch the module).
// Usage: node bundle.js GLUE.js SIMD128.wasm PORTABLE_GLUE.js PORTABLE.wasm worker.js PAGE_DIR
'use strict';
const fs = require('fs');
const path = require('path');

const [glue, simd128, portableGlue, portable, worker, pageDir] = process.argv.slice(2);
// One glue serves both modules: it depends on their imports and exports alone (and
// names its own .wasm, which the worker never fetches).
const named = (file, wasm) => fs.readFileSync(file, 'utf8').split(path.basename(wasm)).join('');
if (named(glue, simd128) !== named(portableGlue, portable)) {
  console.error('bundle.js: the two modules\' glue differs: ' + glue + ', ' + portableGlue);
  process.exit(1);
}
const text = [
  '// Built from the program\'s sources (web/); the modules are in base64 below.',
  '// eslint-disable-next-line no-unused-vars',
  'function qv27Worker(options) {',
  '\'use strict\';',
  fs.readFileSync(glue, 'utf8'),
  'const moduleSimd128 = "' + fs.readFileSync(simd128).toString('base64') + '";',
  'const modulePortable = "' + fs.readFileSync(portable).toString('base64') + '";',
  fs.readFileSync(worker, 'utf8'),
  '}',
  '',
].join('\n');
fs.mkdirSync(pageDir, {recursive: true});
fs.writeFileSync(path.join(pageDir, 'qv27-worker.js'), text);
