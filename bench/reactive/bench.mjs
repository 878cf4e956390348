// The same shapes as reactive_bench.cpp, on alien-signals and @preact/signals-core.
// Prints one JSON object: { "<library>": { "<shape>": ns_per_op, ... }, "memory": {...} }.
import * as alien from 'alien-signals';
import * as preact from '@preact/signals-core';

const WIDTH = 1000;

// Both libraries behind the same small surface.
const libs = {
  alien: {
    signal: (v) => {
      const s = alien.signal(v);
      return { get: s, set: s };
    },
    computed: (f) => alien.computed(f),
    effect: (f) => alien.effect(f),
    batch: (f) => {
      alien.startBatch();
      try { f(); } finally { alien.endBatch(); }
    },
    scope: (f) => alien.effectScope(f),
  },
  preact: {
    signal: (v) => {
      const s = preact.signal(v);
      return { get: () => s.value, set: (x) => { s.value = x; } };
    },
    computed: (f) => {
      const c = preact.computed(f);
      return () => c.value;
    },
    effect: (f) => preact.effect(f),
    batch: (f) => preact.batch(f),
    scope: (f) => {
      // No scopes in preact: collect the effects' disposers.
      const disposers = [];
      const saved = libs.preact.effect;
      libs.preact.effect = (g) => { const d = preact.effect(g); disposers.push(d); return d; };
      try { f(); } finally { libs.preact.effect = saved; }
      return () => { for (const d of disposers) d(); };
    },
  },
};

function chain(L, length) {
  const head = L.signal(0);
  let cur = L.computed(() => head.get());
  for (let i = 1; i < length; i++) {
    const prev = cur;
    cur = L.computed(() => prev() + 1);
    cur();  // computed as added, as on the native side
  }
  let sink = 0;
  const last = cur;
  L.effect(() => { sink = last(); });
  let v = 0;
  return () => { head.set(++v); };
}

function createMany(L, count) {
  let sink = 0;
  return () => {
    const dispose = L.scope(() => {
      for (let i = 0; i < count; i++) {
        const s = L.signal(i);
        L.effect(() => { sink += s.get(); });
      }
    });
    dispose();
  };
}

const shapes = {
  deep(L) { return chain(L, WIDTH); },
  chain100k(L) { return chain(L, 100000); },
  broad(L) {
    const head = L.signal(0);
    let sink = 0;
    for (let i = 0; i < WIDTH; i++) {
      const m = L.computed(() => head.get() + i);
      L.effect(() => { sink += m(); });
    }
    let v = 0;
    return () => { head.set(++v); };
  },
  diamond(L) {
    const head = L.signal(0);
    const memos = [];
    for (let i = 0; i < WIDTH; i++) memos.push(L.computed(() => head.get() + i));
    const sum = L.computed(() => { let s = 0; for (const m of memos) s += m(); return s; });
    let sink = 0;
    L.effect(() => { sink = sum(); });
    let v = 0;
    return () => { head.set(++v); };
  },
  mux(L) {
    const heads = [];
    for (let i = 0; i < WIDTH; i++) heads.push(L.signal(0));
    const all = L.computed(() => heads.map((h) => h.get()));
    let sink = 0;
    for (let i = 0; i < WIDTH; i++) {
      const pick = L.computed(() => all()[i]);
      L.effect(() => { sink += pick(); });
    }
    let v = 0;
    return () => { ++v; heads[v % WIDTH].set(v); };
  },
  cellx(L) {
    const s1 = L.signal(1), s2 = L.signal(2), s3 = L.signal(3), s4 = L.signal(4);
    let m = { a: () => s1.get(), b: () => s2.get(), c: () => s3.get(), d: () => s4.get() };
    const layers = [];
    let sink = 0;
    for (let i = 0; i < WIDTH; i++) {
      const p = m;
      const s = {
        a: L.computed(() => p.b()),
        b: L.computed(() => p.a() - p.c()),
        c: L.computed(() => p.b() + p.d()),
        d: L.computed(() => p.c()),
      };
      layers.push(s);
      m = s;
    }
    for (const l of layers) for (const c of [l.a, l.b, l.c, l.d]) L.effect(() => { sink += c(); });
    const end = m;
    let flip = false;
    return () => {
      flip = !flip;
      L.batch(() => {
        s1.set(flip ? 4 : 1); s2.set(flip ? 3 : 2); s3.set(flip ? 2 : 3); s4.set(flip ? 1 : 4);
      });
      sink += end.a() + end.b() + end.c() + end.d();
    };
  },
  create(L) { return createMany(L, 10000); },
  million(L) { return createMany(L, 1000000); },
};

// ns per op: the best of several timed runs of at least 200 ms each, after a warm-up.
function measure(op) {
  for (let i = 0; i < 50; i++) {
    const t = process.hrtime.bigint();
    op();
    if (process.hrtime.bigint() - t > 20_000_000n) break;  // a heavy op warms up in a few runs
  }
  let best = Infinity;
  for (let run = 0; run < 5; run++) {
    let n = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    while (elapsed < 200_000_000n) {
      op();
      n += 1;
      elapsed = process.hrtime.bigint() - start;
    }
    best = Math.min(best, Number(elapsed) / n);
  }
  return best;
}

// Heap bytes per signal and per one-source effect, with each library's own API.
const raw = {
  alien: { signal: (v) => alien.signal(v), read: (s) => s(), effect: alien.effect },
  preact: { signal: (v) => preact.signal(v), read: (s) => s.value, effect: preact.effect },
};
function memory(name) {
  const R = raw[name];
  const N = 200000;
  const signals = new Array(N).fill(null);
  const effects = new Array(N).fill(null);
  global.gc(); global.gc();
  let before = process.memoryUsage().heapUsed;
  for (let i = 0; i < N; i++) signals[i] = R.signal(i);
  global.gc(); global.gc();
  const after = process.memoryUsage().heapUsed;
  const signalBytes = (after - before) / N;
  for (let i = 0; i < N; i++) { const s = signals[i]; effects[i] = R.effect(() => { R.read(s); }); }
  global.gc(); global.gc();
  const effectBytes = (process.memoryUsage().heapUsed - after) / N;
  return { signal_bytes: signalBytes, effect_bytes: effectBytes, keep: [signals, effects] };
}

// Heap growth while a million signals and their effects are alive (the million row's peak).
function millionPeak(L) {
  global.gc(); global.gc();
  const before = process.memoryUsage().heapUsed;
  let sink = 0;
  let peak = 0;
  const dispose = L.scope(() => {
    for (let i = 0; i < 1000000; i++) {
      const s = L.signal(i);
      L.effect(() => { sink += s.get(); });
    }
    global.gc();
    peak = process.memoryUsage().heapUsed - before;
  });
  dispose();
  return peak + 0 * sink;
}

const only = process.argv[2];
const out = {};
for (const [name, L] of Object.entries(libs)) {
  out[name] = {};
  for (const [shape, build] of Object.entries(shapes)) {
    if (only && only !== shape) continue;
    try {
      out[name][shape] = measure(build(L));
    } catch (e) {
      if (!(e instanceof RangeError)) throw e;
      out[name][shape] = null;  // the library's own recursion overflowed the stack
    }
  }
  if (global.gc) {
    const { signal_bytes, effect_bytes } = memory(name);
    out[name].memory = { signal_bytes, effect_bytes };
    if (!only || only === 'million') out[name].memory.million_peak_bytes = millionPeak(L);
  }
}
console.log(JSON.stringify(out));
