// Compares two frame files (Float64 x, y, width, height per logical node); prints the
// number of nodes whose frames differ by more than the tolerance and the largest difference.
import { readFileSync } from 'node:fs';

export function compareFrames(aPath, bPath, tolerance = 0.5) {
  const load = (p) => { const b = readFileSync(p); return new Float64Array(b.buffer, b.byteOffset, b.length / 8); };
  const a = load(aPath), b = load(bPath);
  if (a.length !== b.length) return { nodes: 0, differing: Infinity, worst: Infinity, first: -1 };
  let differing = 0, worst = 0, first = -1;
  for (let i = 0; i < a.length; i += 4) {
    let d = 0;
    for (let k = 0; k < 4; k++) d = Math.max(d, Math.abs(a[i + k] - b[i + k]));
    if (!(d <= tolerance)) { differing++; if (first < 0) first = i / 4; }
    worst = Math.max(worst, d);
  }
  return { nodes: a.length / 4, differing, worst, first };
}

if (process.argv[1].endsWith('compare.mjs')) console.log(compareFrames(process.argv[2], process.argv[3]));
