// Prints the comparison table from the native JSON, the native memory line and the peers' JSON.
import { readFileSync } from 'node:fs';

const [nativeFile, memoryFile, peersFile] = process.argv.slice(2);
const native = JSON.parse(readFileSync(nativeFile, 'utf8'));
const memory = JSON.parse(readFileSync(memoryFile, 'utf8'));
const peers = JSON.parse(readFileSync(peersFile, 'utf8'));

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
const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
for (const [k, r] of rows.entries()) {
  console.log(r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  '));
  if (k === 0) console.log(widths.map((w) => '-'.repeat(w)).join('  '));
}
console.log('');
console.log('memory (bytes, measured)     per signal  per one-source effect');
const mem = (label, m) => console.log(`${label.padEnd(28)} ${m.signal_bytes.toFixed(0).padStart(10)}  ${m.effect_bytes.toFixed(0).padStart(21)}`);
mem('qiv (resident)', memory);
if (peers.alien.memory) mem('alien-signals (V8 heap)', peers.alien.memory);
if (peers.preact.memory) mem('preact (V8 heap)', peers.preact.memory);
