// The peer of the row diff: diff-sequences 29.6.3 over the same token lists, each result
// applied to the old list and checked equal to the new one. Prints "<name> <ms>".
import { readFileSync } from 'node:fs';
import pkg from 'diff-sequences';

const diffSequences = pkg.default ?? pkg;

const dir = process.argv[2];
const read = (name) => JSON.parse(readFileSync(`${dir}/${name}.json`, 'utf8'));
const old = read('old');

function diff(a, b) {
  const common = [];
  diffSequences(a.length, b.length, (i, j) => a[i] === b[j], (n, ai, bi) => common.push([n, ai, bi]));
  return common;
}

// The new list from the old one, the common runs and the rest of the new list.
function applied(a, b, common) {
  const out = [];
  let bi = 0;
  for (const [n, ai, bj] of common) {
    while (bi < bj) out.push(b[bi++]);
    for (let k = 0; k < n; ++k) out.push(a[ai + k]);
    bi = bj + n;
  }
  while (bi < b.length) out.push(b[bi++]);
  return out;
}

function median(runs, f) {
  const ms = [];
  for (let i = 0; i < runs; ++i) {
    const t0 = process.hrtime.bigint();
    f();
    ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  ms.sort((x, y) => x - y);
  return ms[ms.length >> 1];
}

for (const [name, file, runs] of [['diff_one', 'one', 41], ['diff_shuffled', 'shuffled', 5]]) {
  const next = read(file);
  let common = [];
  const ms = median(runs, () => { common = diff(old, next); });
  const got = applied(old, next, common);
  if (got.length !== next.length || got.some((v, i) => v !== next[i])) {
    console.error(`bench lists: ${name}: diff-sequences does not give the new rows`);
    process.exit(1);
  }
  console.log(`${name} ${ms.toFixed(4)}`);
}
