// Prints the comparison table from the native JSON, the native memory line and the peers' JSON.
import { readFileSync } from 'node:fs';

const [nativeFile, memoryFile, peersFile, bindFile] = process.argv.slice(2);
const native = JSON.parse(readFileSync(nativeFile, 'utf8'));
const memory = JSON.parse(readFileSync(memoryFile, 'utf8'));
const peers = JSON.parse(readFileSync(peersFile, 'utf8'));
const bind = bindFile ? JSON.parse(readFileSync(bindFile, 'utf8')) : null;

const unit = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };
// The best repetition on both sides: the machine is shared, and the minimum is the least noisy.
const qiv = {};
for (const b of native.benchmarks) {
  if (b.run_type && b.run_type !== 'iteration') continue;
  const name = b.run_name ?? b.name;
  const ns = b.real_time * unit[b.time_unit];
  qiv[name] = Math.min(qiv[name] ?? Infinity, ns);
}

const describe = {
  deep: 'deep (1 signal, chain of 1000 memos, 1 effect)',
  broad: 'broad (1 signal, 1000 memos, 1000 effects)',
  diamond: 'diamond (1000 memos summed by 1 memo)',
  mux: 'mux (1000 signals, 1 memo, 1000 memos/effects)',
  cellx: 'cellx (1000 layers, 4 writes in a batch)',
  create: 'create (10 000 signals + effects, disposed)',
};
const rows = [['shape', 'qiv ns/op', 'alien-signals ns/op', 'preact ns/op', 'alien/qiv']];
for (const shape of Object.keys(describe)) {
  if (!(shape in qiv)) continue;
  const a = peers.alien[shape], p = peers.preact[shape], q = qiv[shape];
  rows.push([describe[shape], q.toFixed(0), a.toFixed(0), p.toFixed(0), `${(a / q).toFixed(1)}x`]);
}
function print(rows) {
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  for (const [k, r] of rows.entries()) {
    console.log(r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  '));
    if (k === 0) console.log(widths.map((w) => '-'.repeat(w)).join('  '));
  }
}
print(rows);

// Scale: the same figures divided into per-item costs, and the million row's peak memory.
const fmt = (x, digits) => (x == null ? 'overflow' : x.toFixed(digits));
const ratio = (a, q) => (a == null || q == null ? '-' : `${(a / q).toFixed(1)}x`);
const scale = [['scale', 'qiv', 'alien-signals', 'preact', 'alien/qiv']];
const per = (shape, count, label) => {
  if (!(shape in qiv)) return;
  const q = qiv[shape] / count;
  const a = peers.alien[shape] == null ? null : peers.alien[shape] / count;
  const p = peers.preact[shape] == null ? null : peers.preact[shape] / count;
  scale.push([label, fmt(q, 1), fmt(a, 1), fmt(p, 1), ratio(a, q)]);
};
per('deep', 1000, 'chain of 1 000 memos (ns per memo)');
per('chain100k', 100000, 'chain of 100 000 memos (ns per memo)');
if ('million' in qiv) {
  const q = qiv.million / 1e6, a = peers.alien.million / 1e6, p = peers.preact.million / 1e6;
  scale.push(['1 000 000 signals + effects, created and disposed (ms)', fmt(q, 0), fmt(a, 0), fmt(p, 0), ratio(a, q)]);
  const mb = (m) => (m?.million_peak_bytes == null ? null : m.million_peak_bytes / 1e6);
  const qm = mb(memory), am = mb(peers.alien.memory), pm = mb(peers.preact.memory);
  scale.push(['  peak memory while alive (MB)', fmt(qm, 0), fmt(am, 0), fmt(pm, 0), ratio(am, qm)]);
}
if (bind) scale.push(['bind: 10 000 label bindings, 1 write (ns per patched node, mock)', fmt(bind.bind_ns_per_node, 1), '-', '-', '-']);
if (scale.length > 1) {
  console.log('');
  print(scale);
}
console.log('');
console.log('memory (bytes, measured)     per signal  per one-source effect');
const mem = (label, m) => console.log(`${label.padEnd(28)} ${m.signal_bytes.toFixed(0).padStart(10)}  ${m.effect_bytes.toFixed(0).padStart(21)}`);
mem('qiv (resident)', memory);
if (peers.alien.memory) mem('alien-signals (V8 heap)', peers.alien.memory);
if (peers.preact.memory) mem('preact (V8 heap)', peers.preact.memory);
