// Writes a seeded random layout tree that both engines read: rows and columns (alternating
// by depth) with spacing and padding, fixed-size leaves and children weighted along their
// parent's main axis. Weighted children appear only where the parent's main length is
// offered in both engines, and the root is sized so every weighted child's share covers
// its content, so neither engine has to resolve overflow (where their rules differ).
// Both engines pack children at the start; qiv's cross alignment "start" is yoga's
// flex-start, a qiv stack with growing children is a stretched yoga container.
//
// usage: node gen.mjs --seed N --count N --out FILE
import { writeFileSync } from 'node:fs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, v, i, a) => (i % 2 === 0 ? [...acc, [v.replace(/^--/, ''), a[i + 1]]] : acc), []),
);
const seed = Number(args.seed ?? 42);
const count = Number(args.count ?? 1000);

// mulberry32
let state = seed >>> 0;
function rand() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

// Node: [parent, isContainer, axis (0 column, 1 row), width, height, weight, spacing, pt, pr, pb, pl]
const nodes = [[-1, 1, 0, 0, 0, 0, int(0, 8), 0, 0, 0, 0]];
const availMain = [true]; // the container's own main length is offered
const availCross = [true];
const children = [[]];
const queue = [0];
while (queue.length > 0 && nodes.length < count) {
  const p = queue.shift();
  const axis = nodes[p][2];
  const k = int(2, 10);
  const weightedSlots = availMain[p] && rand() < 0.5 ? int(1, 2) : 0;
  for (let i = 0; i < k && nodes.length < count; i++) {
    const weighted = i >= k - weightedSlots;
    const weight = weighted ? int(1, 2) : 0;
    const leaf = rand() < 0.55;
    const id = nodes.length;
    if (leaf) {
      let w = int(4, 40), h = int(4, 40);
      // A weighted leaf has no natural length along its parent's main axis.
      if (weighted) { if (axis === 1) w = 0; else h = 0; }
      nodes.push([p, 0, 0, w, h, weight, 0, 0, 0, 0, 0]);
    } else {
      // Weighted containers are not padded: yoga counts padding into a zero flex basis,
      // qiv shares the free length first and pads inside the share.
      const padded = rand() < 0.5 && !weighted;
      const pad = padded ? [int(0, 8), int(0, 8), int(0, 8), int(0, 8)] : [0, 0, 0, 0];
      nodes.push([p, 1, 1 - axis, 0, 0, weight, int(0, 8), ...pad]);
      availMain.push(availCross[p]);
      availCross.push(weighted);
      queue.push(id);
    }
    availMain[id] ??= false;
    availCross[id] ??= false;
    children[id] = [];
    children[p].push(id);
  }
}

// What each node needs along (width, height) so that every weighted share covers its content.
const need = nodes.map(() => [0, 0]);
for (let i = nodes.length - 1; i >= 0; i--) {
  const [, container, axis, w, h, , spacing, pt, pr, pb, pl] = nodes[i];
  if (!container) { need[i] = [w, h]; continue; }
  const kids = children[i];
  const main = axis === 1 ? 0 : 1;
  const cross = 1 - main;
  let fixed = 0, crossNeed = 0, weights = 0;
  for (const c of kids) {
    crossNeed = Math.max(crossNeed, need[c][cross]);
    if (nodes[c][5] > 0) weights += nodes[c][5];
    else fixed += need[c][main];
  }
  let flexNeed = 0;
  for (const c of kids) {
    if (nodes[c][5] > 0) flexNeed = Math.max(flexNeed, (need[c][main] * weights) / nodes[c][5]);
  }
  const gaps = kids.length > 1 ? spacing * (kids.length - 1) : 0;
  const padMain = main === 0 ? pl + pr : pt + pb;
  const padCross = main === 0 ? pt + pb : pl + pr;
  need[i][main] = padMain + gaps + fixed + flexNeed;
  need[i][cross] = padCross + crossNeed;
}
const width = Math.ceil(need[0][0] * 1.02 + 10);
const height = Math.ceil(need[0][1] * 1.02 + 10);

// The leaf that the "one changed leaf" case shrinks (shrinking keeps every share sufficient).
const leaves = nodes.map((n, i) => [n, i]).filter(([n]) => !n[1] && n[5] === 0).map(([, i]) => i);
const leaf = leaves[Math.floor(rand() * leaves.length)];
const changed = [Math.max(nodes[leaf][3] - 3, 1), Math.max(nodes[leaf][4] - 2, 1)];

writeFileSync(args.out, JSON.stringify({ seed, count: nodes.length, width, height, leaf, changed, nodes }));
console.error(`tree ${nodes.length} nodes, root ${width} x ${height}`);
