// The worker's part: one run of the program per job, each in a fresh instance of the
// module, on bytes the page hands over. The instances share one memory, cleared
// before each: memory the browser gives anew costs 0.7 ms per MiB at its first touch
// (a 48 MiB text: 34 ms to copy in, against 5 ms into memory touched before).
// Messages out: {kind: 'progress', done, total}, {kind: 'console', bytes} while the
// run goes on, then {kind: 'done', code, errors, outputs: [{name, bytes}], ms, memory,
// level, phases} (memory: the bytes the instance's memory had grown to; level: the
// kernel table's; phases: the milliseconds of each step of the job).
//
// Two modules are bundled: one with WebAssembly's 128-bit vectors, one without for a
// browser that lacks them (or when the page asks for it with ?level=portable).
const kVectorProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1,
                                     0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);
const vectors = !options.portable && WebAssembly.validate(kVectorProbe);
const compiled = WebAssembly.compile(
    Uint8Array.from(atob(vectors ? moduleSimd128 : modulePortable), (c) => c.charCodeAt(0)));

// The memory of the last run, cleared for the next (as a fresh one is), unless the
// next needs far less: then a fresh one, so that a large text's memory goes with it.
const kPage = 65536;
const kFixed = 64 * 1024 * 1024;
let memory = null;
function memoryFor(need) {
  if (memory && memory.buffer.byteLength <= 2 * need + kFixed) {
    new Uint8Array(memory.buffer).fill(0);
  } else {
    memory = new WebAssembly.Memory({initial: 32 * 1024 * 1024 / kPage, maximum: 65536});
  }
  return memory;
}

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

// A file the user gave, read as a stream straight into the instance's memory: no
// second copy of the text stands anywhere, and the browser reads the next piece while
// one is copied. (A 48 MiB mbox in 45 ms; FileReaderSync in 8 MiB pieces took 98 ms,
// in one piece 77 ms, both with a second copy.)
async function putFile(core, file) {
  const at = room(core, file.size);
  const reader = file.stream().getReader();
  for (let offset = 0; ;) {
    const {done, value} = await reader.read();
    if (done) break;
    if (offset + value.byteLength > file.size) throw new Error(`${file.name} grew while read`);
    core.HEAPU8.set(value, at + offset);
    offset += value.byteLength;
  }
  return at;
}

async function run(job) {
  const phases = {};
  let mark = performance.now();
  const lap = (name) => {
    const now = performance.now();
    phases[name] = now - mark;
    mark = now;
  };
  const module = await compiled.catch((error) => {
    throw new Error('this browser cannot run the program: it needs WebAssembly with ' +
                    'exceptions (Chrome or Edge 95, Firefox 100, Safari 15.2 or later) (' +
                    error + ')');
  });
  lap('compile');
  let need = job.input ? job.input.byteLength : 0;
  for (const f of job.files || []) need += f.file.size;
  const wasmMemory = memoryFor(need);
  lap('clear');
  const core = await Qv27Core({
    wasmMemory,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    onProgress(done, total) { postMessage({kind: 'progress', done, total}); },
    onConsole(bytes) { postMessage({kind: 'console', bytes}, [bytes.buffer]); },
  });
  lap('instantiate');
  for (const word of job.words) core._qv27_add_word(putString(core, word));
  for (const [name, value] of Object.entries(job.variables || {})) {
    core._qv27_set_variable(putString(core, name), putString(core, value));
  }
  for (const f of job.files || []) {
    core._qv27_add_file(putString(core, f.name), await putFile(core, f.file), f.file.size,
                        f.stamp, f.seconds, f.nanoseconds);
  }
  if (job.input) core._qv27_set_input(putBytes(core, job.input), job.input.byteLength);
  core._qv27_set_answers(putString(core, job.answers || ''));
  lap('read');
  const start = performance.now();
  const code = core._qv27_run();
  const ms = performance.now() - start;
  lap('run');
  const outputs = [];
  for (let i = 0; i < core._qv27_output_count(); ++i) {
    const at = core._qv27_output_data(i);
    outputs.push({name: core.UTF8ToString(core._qv27_output_name(i)),
                  bytes: core.HEAPU8.slice(at, at + core._qv27_output_size(i))});
  }
  const errorsAt = core._qv27_errors();
  const errors = core.HEAPU8.slice(errorsAt, errorsAt + core._qv27_errors_size());
  const memory = core.HEAPU8.byteLength;
  const level = core.UTF8ToString(core._qv27_level());
  lap('collect');
  postMessage({kind: 'done', code, errors, outputs, ms, memory, level, phases},
              [errors.buffer, ...outputs.map((o) => o.bytes.buffer)]);
}

// One job at a time, in the order given: the runs share the memory, and a file's
// reading awaits the browser.
let previous = Promise.resolve();
onmessage = (event) => {
  previous = previous.then(() => run(event.data))
                 .catch((error) => postMessage({kind: 'failed', message: String(error)}));
};
