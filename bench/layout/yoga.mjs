// yoga-layout side: reads a tree from gen.mjs, times cold layout, root resizes and one
// changed leaf, and writes the absolute frames after the cold layout and at the end.
//
// usage: node yoga.mjs TREE ITERATIONS COLD_FRAMES FINAL_FRAMES  (prints one JSON line)
import { readFileSync, writeFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import Yoga, { Align, Direction, Edge, FlexDirection, Gutter } from 'yoga-layout';

const [treePath, iterArg, coldOut, finalOut] = process.argv.slice(2);
const tree = JSON.parse(readFileSync(treePath, 'utf8'));
const iterations = Number(iterArg);
const config = Yoga.Config.create();
config.setPointScaleFactor(0); // no pixel rounding: compare exact geometry

// qiv gives a stack with growing children the whole length offered along its main axis;
// in yoga that is a stretched container (a fit-content one would not grow its children).
const hasWeighted = new Array(tree.nodes.length).fill(false);
tree.nodes.forEach(([parent, , , , , weight]) => { if (parent >= 0 && weight > 0) hasWeighted[parent] = true; });

function build() {
  const ynodes = new Array(tree.nodes.length);
  tree.nodes.forEach(([parent, container, axis, w, h, weight, spacing, pt, pr, pb, pl], i) => {
    const n = Yoga.Node.create(config);
    if (container) {
      n.setFlexDirection(axis === 1 ? FlexDirection.Row : FlexDirection.Column);
      n.setAlignItems(Align.FlexStart);
      n.setGap(Gutter.All, spacing);
      n.setPadding(Edge.Top, pt);
      n.setPadding(Edge.Right, pr);
      n.setPadding(Edge.Bottom, pb);
      n.setPadding(Edge.Left, pl);
      if (hasWeighted[i] && parent >= 0) n.setAlignSelf(Align.Stretch);
    } else {
      const parentRow = tree.nodes[parent][2] === 1;
      if (!(weight > 0 && parentRow)) n.setWidth(w);
      if (!(weight > 0 && !parentRow)) n.setHeight(h);
    }
    if (weight > 0) {
      n.setFlexGrow(weight);
      n.setFlexShrink(0);
      n.setFlexBasis(0);
    }
    if (parent >= 0) ynodes[parent].insertChild(n, ynodes[parent].getChildCount());
    ynodes[i] = n;
  });
  ynodes[0].setWidth(tree.width);
  ynodes[0].setHeight(tree.height);
  return ynodes;
}

function frames(ynodes) {
  const out = new Float64Array(ynodes.length * 4);
  tree.nodes.forEach(([parent], i) => {
    const l = ynodes[i].getComputedLayout();
    const px = parent >= 0 ? out[parent * 4] : 0;
    const py = parent >= 0 ? out[parent * 4 + 1] : 0;
    out.set([px + l.left, py + l.top, l.width, l.height], i * 4);
  });
  return out;
}

function time(fn) {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const layout = (ynodes) => ynodes[0].calculateLayout(undefined, undefined, Direction.LTR);

// Warm-up (JIT, WebAssembly tiers), then cold layouts of freshly built trees.
let ynodes = build();
layout(ynodes);
ynodes[0].freeRecursive();
const cold = [];
for (let i = 0; i < iterations; i++) {
  if (i > 0) ynodes[0].freeRecursive();
  ynodes = build();
  cold.push(time(() => layout(ynodes)));
}
writeFileSync(coldOut, frames(ynodes));

// Every resize is to a new size, as while a window is dragged larger.
const resize = [];
for (let i = 1; i <= iterations; i++) {
  ynodes[0].setWidth(tree.width * (1 + 0.01 * i));
  ynodes[0].setHeight(tree.height * (1 + 0.01 * i));
  resize.push(time(() => layout(ynodes)));
}
const leaf = ynodes[tree.leaf];
const [w0, h0] = [tree.nodes[tree.leaf][3], tree.nodes[tree.leaf][4]];
const changes = [tree.changed, [w0, h0]];
const changed = [];
for (let i = 0; i < iterations; i++) {
  const [w, h] = changes[i % 2];
  leaf.setWidth(w);
  leaf.setHeight(h);
  changed.push(time(() => layout(ynodes)));
}
writeFileSync(finalOut, frames(ynodes));
console.log(JSON.stringify({ cold_ms: median(cold), resize_ms: median(resize), leaf_ms: median(changed) }));
