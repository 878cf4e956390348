// Runs both sides on trees of 1 000, 10 000 and 100 000 nodes and prints one table:
// one row per case, ms for each engine, qiv's measure calls and frames sent, yoga/qiv last.
// Both sides must produce the same frames (within 0.5 pt), or the run fails.
//
// usage: node report.mjs QIV_BENCH_BINARY OUT_DIR
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { compareFrames } from './compare.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [binary, out] = process.argv.slice(2);
const sizes = [
  [1000, 21],
  [10000, 11],
  [100000, 5],
];

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 24 });
  if (r.status !== 0) {
    process.stderr.write(r.stderr);
    throw new Error(`${cmd} ${args.join(' ')} failed`);
  }
  return r.stdout.trim();
}

const rows = [];
const checks = [];
let failed = false;
for (const [count, iterations] of sizes) {
  const tree = join(out, `tree-${count}.json`);
  run('node', [join(here, 'gen.mjs'), '--seed', '42', '--count', String(count), '--out', tree]);
  const f = (side, phase) => join(out, `${side}-${count}-${phase}.bin`);
  const qiv = JSON.parse(run(binary, [tree, String(iterations), f('qiv', 'cold'), f('qiv', 'final')]));
  const yoga = JSON.parse(
    run('node', [join(here, 'yoga.mjs'), tree, String(iterations), f('yoga', 'cold'), f('yoga', 'final')]),
  );
  for (const phase of ['cold', 'final']) {
    const c = compareFrames(f('qiv', phase), f('yoga', phase));
    const ok = c.differing === 0 && c.nodes === count;
    failed ||= !ok;
    checks.push(
      `${ok ? 'same frames' : 'FRAMES DIFFER'} ${phase} ${count}: ${c.nodes} nodes, ` +
        `${c.differing} beyond 0.5 pt, largest difference ${c.worst.toPrecision(2)} pt`,
    );
  }
  for (const [name, key] of [['cold', 'cold'], ['root resize', 'resize'], ['one changed leaf', 'leaf']]) {
    rows.push({
      name: `${name} ${count}`,
      qiv: qiv[`${key}_ms`],
      yoga: yoga[`${key}_ms`],
      measures: qiv[`${key}_measures`],
      frames: qiv[`${key}_frames`],
    });
  }
  if (count === 10000) {
    const ratio = qiv.cold_ms / qiv.leaf_ms;
    checks.push(`one changed leaf on 10000 nodes is ${ratio.toFixed(0)}x cheaper than qiv's cold layout (target 20x)`);
  }
  checks.push(`qiv lays out ${qiv.qiv_nodes} nodes for the ${count} logical ones (virtual padding and grow wrappers)`);
}

const ms = (v) => (v < 0.1 ? v.toFixed(4) : v < 10 ? v.toFixed(3) : v.toFixed(1));
const header = ['case', 'qiv ms', 'yoga ms', 'qiv measures', 'qiv frames', 'yoga/qiv'];
const table = rows.map((r) => [r.name, ms(r.qiv), ms(r.yoga), String(r.measures), String(r.frames), `${(r.yoga / r.qiv).toFixed(1)}x`]);
const widths = header.map((h, i) => Math.max(h.length, ...table.map((t) => t[i].length)));
const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
console.log(line(header));
for (const t of table) console.log(line(t));
console.log('');
for (const c of checks) console.log(c);
const coldShort = rows.filter((r) => r.name.startsWith('cold') && r.yoga / r.qiv < 10);
for (const r of coldShort) console.log(`below target: ${r.name} is only ${(r.yoga / r.qiv).toFixed(1)}x faster than yoga (target 10x)`);
process.exit(failed ? 1 : 0);
