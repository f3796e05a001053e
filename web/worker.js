// The worker's part: one run of the program per job, each in a fresh instance of the
// module (so that the memory of a run goes with it), on bytes the page hands over.
// Messages out: {kind: 'progress', done, total}, {kind: 'console', bytes} while the
// run goes on, then {kind: 'done', code, errors, outputs: [{name, bytes}], ms, memory}
// (memory: the bytes the instance's memory had grown to).
const compiled = WebAssembly.compile(Uint8Array.from(atob(moduleBase64), (c) => c.charCodeAt(0)));

function putString(core, text) {
  const size = core.lengthBytesUTF8(text) + 1;
  const at = core._malloc(size);
  core.stringToUTF8(text, at, size);
  return at;
}

// Room for size bytes in the instance's memory, which holds 4 GiB at most.
function room(core, size) {
  const at = core._malloc(Math.max(size, 1));
  if (!at) throw new Error(`${size} bytes do not fit in the page's memory`);
  return at;
}

function putBytes(core, bytes) {
  const at = room(core, bytes.byteLength);
  core.HEAPU8.set(new Uint8Array(bytes), at);
  return at;
}

// A file the user gave, read straight into the instance's memory in pieces of 8 MiB:
// no second copy of the whole text stands anywhere.
const kPiece = 8 * 1024 * 1024;
function putFile(core, file) {
  const at = room(core, file.size);
  const reader = new FileReaderSync();
  for (let offset = 0; offset < file.size; offset += kPiece) {
    const piece = reader.readAsArrayBuffer(file.slice(offset, offset + kPiece));
    core.HEAPU8.set(new Uint8Array(piece), at + offset);
  }
  return at;
}

async function run(job) {
  const module = await compiled.catch((error) => {
    throw new Error('this browser cannot run the program: it needs WebAssembly with ' +
                    'exceptions and 128-bit vectors (Chrome or Edge 95, Firefox 100, ' +
                    'Safari 16.4 or later) (' + error + ')');
  });
  const core = await Qv27Core({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    onProgress(done, total) { postMessage({kind: 'progress', done, total}); },
    onConsole(bytes) { postMessage({kind: 'console', bytes}, [bytes.buffer]); },
  });
  for (const word of job.words) core._qv27_add_word(putString(core, word));
  for (const [name, value] of Object.entries(job.variables || {})) {
    core._qv27_set_variable(putString(core, name), putString(core, value));
  }
  for (const f of job.files || []) {
    core._qv27_add_file(putString(core, f.name), putFile(core, f.file), f.file.size,
                        f.stamp, f.seconds, f.nanoseconds);
  }
  if (job.input) core._qv27_set_input(putBytes(core, job.input), job.input.byteLength);
  core._qv27_set_answers(putString(core, job.answers || ''));
  const start = performance.now();
  const code = core._qv27_run();
  const ms = performance.now() - start;
  const outputs = [];
  for (let i = 0; i < core._qv27_output_count(); ++i) {
    const at = core._qv27_output_data(i);
    outputs.push({name: core.UTF8ToString(core._qv27_output_name(i)),
                  bytes: core.HEAPU8.slice(at, at + core._qv27_output_size(i))});
  }
  const errorsAt = core._qv27_errors();
  const errors = core.HEAPU8.slice(errorsAt, errorsAt + core._qv27_errors_size());
  const memory = core.HEAPU8.byteLength;
  postMessage({kind: 'done', code, errors, outputs, ms, memory},
              [errors.buffer, ...outputs.map((o) => o.bytes.buffer)]);
}

onmessage = (event) => {
  run(event.data).catch((error) => postMessage({kind: 'failed', message: String(error)}));
};
