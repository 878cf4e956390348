// The peers of scripts/bench motion: popmotion's spring() and keyframes() with cubicBezier,
// culori's OKLab interpolation to RGB, and plain objects written for the bound mix. Reads
// qiv's rows (timings, parameters, values after 20, 45 and 60 frames), times the peers on the
// same work, checks the values at the same times and prints the table.
import { readFileSync } from 'node:fs';
import { spring, keyframes, cubicBezier, easeInOut } from 'popmotion';
import { interpolate, converter } from 'culori';

const rows = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const FRAMES = 60;
const SNAPSHOTS = [20, 45, 60];
const toRgb = converter('rgb');
const clamp = (v) => Math.min(1, Math.max(0, v));

// Runs `frame(t)` for 60 frames of 1/60 s, best of several runs; ms per frame.
function time(setup, frame) {
  let best = Infinity;
  for (let run = 0; run < 7; run++) {
    const state = setup();
    const start = process.hrtime.bigint();
    for (let f = 1; f <= FRAMES; f++) frame(state, (f / 60) * 1000);
    const ms = Number(process.hrtime.bigint() - start) / 1e6 / FRAMES;
    best = Math.min(best, ms);
  }
  return best;
}

const peers = {
  spring: {
    setup: (row) => () => row.params.map(([from, to, stiffness, damping, mass]) => spring({ from, to, stiffness, damping, mass })),
    frame: (gens, t) => { let s = 0; for (const g of gens) s += g.next(t).value; return s; },
    value: (row, i, t) => { const [from, to, stiffness, damping, mass] = row.params[i]; return [spring({ from, to, stiffness, damping, mass }).next(t).value]; },
    // 1 ms Euler against the closed form: within 2 % of the amplitude.
    tolerance: (row, i) => 0.02 * Math.abs(row.params[i][1] - row.params[i][0]),
  },
  keyframes: {
    setup: (row) => () => row.params.map((to) => keyframes({ to, duration: 1000, ease: cubicBezier(0.42, 0, 0.58, 1) })),
    frame: (gens, t) => { let s = 0; for (const g of gens) s += g.next(t).value; return s; },
    value: (row, i, t) => [keyframes({ to: row.params[i], duration: 1000, ease: cubicBezier(0.42, 0, 0.58, 1) }).next(t).value],
    tolerance: (row, i) => 0.001 * Math.max(...row.params[i].map(Math.abs), 1e-9) * 2,
  },
  colour: {
    setup: (row) => () => row.params.map(([r0, g0, b0, r1, g1, b1]) =>
      interpolate([{ mode: 'rgb', r: r0, g: g0, b: b0 }, { mode: 'rgb', r: r1, g: g1, b: b1 }], 'oklab')),
    frame: (fns, t) => { let s = 0; for (const f of fns) s += toRgb(f(t / 1000)).r; return s; },
    value: (row, i, t) => {
      const [r0, g0, b0, r1, g1, b1] = row.params[i];
      const c = toRgb(interpolate([{ mode: 'rgb', r: r0, g: g0, b: b0 }, { mode: 'rgb', r: r1, g: g1, b: b1 }], 'oklab')(t / 1000));
      return [clamp(c.r), clamp(c.g), clamp(c.b)];
    },
    tolerance: () => 1 / 255,
  },
};

// The bound mix written into plain objects: offsets from springs, eased opacities, colours.
function boundPeer(n) {
  return time(() => {
    const items = [];
    for (let i = 0; i < n; i++) {
      const node = { x: 0, opacity: 1, background: 'rgb(255, 0, 0)' };
      if (i % 3 === 0) items.push({ node, kind: 0, gen: spring({ from: 0, to: 100, stiffness: 150, damping: 4, mass: 1 }) });
      else if (i % 3 === 1) items.push({ node, kind: 1, gen: keyframes({ from: 1, to: 0, duration: 1000, ease: easeInOut }) });
      else items.push({ node, kind: 2, fn: interpolate(['#ff0000', '#0000ff'], 'oklab') });
    }
    return items;
  }, (items, t) => {
    for (const it of items) {
      if (it.kind === 0) it.node.x = it.gen.next(t).value;
      else if (it.kind === 1) it.node.opacity = it.gen.next(t).value;
      else { const c = toRgb(it.fn(t / 1000)); it.node.background = `rgb(${Math.round(clamp(c.r) * 255)}, ${Math.round(clamp(c.g) * 255)}, ${Math.round(clamp(c.b) * 255)})`; }
    }
  });
}

const table = [['row', 'qiv ms/frame', 'qiv ns/step', 'peer ns/step', 'largest diff', 'peer/qiv']];
let failed = false;
for (const row of rows) {
  if (row.name === 'bound') {
    const peer = boundPeer(row.n);
    table.push([`bound ${row.n}`, row.ms_per_frame.toFixed(3), (row.ms_per_frame * 1e6 / row.n).toFixed(1),
      (peer * 1e6 / row.n).toFixed(1), `${(row.ms_per_frame / 16.7 * 100).toFixed(1)}% of 16.7 ms`, `${(peer / row.ms_per_frame).toFixed(1)}x`]);
    continue;
  }
  const p = peers[row.name];
  const peerMs = time(p.setup(row), p.frame);
  // Values at the same times: the worst difference relative to the tolerance.
  let worst = 0, worstAbs = 0;
  SNAPSHOTS.forEach((frame, k) => {
    const t = (frame / 60) * 1000;
    for (let i = 0; i < row.n; i++) {
      const want = p.value(row, i, t), got = row.values[k][i], tol = p.tolerance(row, i);
      for (let c = 0; c < want.length; c++) {
        const d = Math.abs(want[c] - got[c]);
        if (d / tol > worst) { worst = d / tol; worstAbs = d; }
      }
    }
  });
  if (!(worst <= 1)) failed = true;
  table.push([`${row.name} ${row.n}`, row.ms_per_frame.toFixed(3), (row.ms_per_frame * 1e6 / row.n).toFixed(1),
    (peerMs * 1e6 / row.n).toFixed(1), `${worstAbs.toPrecision(3)} (${(worst * 100).toFixed(0)}% of allowed)`,
    `${(peerMs / row.ms_per_frame).toFixed(1)}x`]);
}
const widths = table[0].map((_, i) => Math.max(...table.map((r) => r[i].length)));
for (const [k, r] of table.entries()) {
  console.log(r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  '));
  if (k === 0) console.log(widths.map((w) => '-'.repeat(w)).join('  '));
}
if (failed) {
  console.error('scripts/bench motion: values differ from the peers beyond the tolerance');
  process.exit(1);
}
