// The peer of scripts/bench shapes: @pixi/math 7 doing the same work — each shape as a PIXI
// Rectangle (rectangles, rounded rectangles, capsules, arcs and lines test their rectangle),
// Circle, Ellipse or Polygon with its Matrix, every point mapped with applyInverse and tested
// with contains. Checks that both sides hit the same shapes at every point and prints the row.
import { readFileSync } from 'node:fs';
import { Rectangle, Circle, Ellipse, Polygon, Matrix, Point } from '@pixi/math';

const qiv = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const side = qiv.side;

function build() {
  return qiv.shapes.map((p) => {
    const [form, ux, uy, uw, uh, inset, rotation, scale, dx, dy] = p;
    let x = ux * side + inset, y = uy * side + inset;
    const w = Math.max(uw * side - 2 * inset, 0), h = Math.max(uh * side - 2 * inset, 0);
    const cx = x + w / 2, cy = y + h / 2;
    const t = (rotation * Math.PI) / 180;
    const a = scale * Math.cos(t), b = scale * Math.sin(t);
    const matrix = new Matrix(a, b, -b, a, cx - (a * cx - b * cy) + dx, cy - (b * cx + a * cy) + dy);
    let shape;
    if (form === 2) shape = new Circle(cx, cy, Math.min(w, h) / 2);
    else if (form === 3) shape = new Ellipse(cx, cy, w / 2, h / 2);
    else if (form === 7) {
      const flat = [];
      for (let k = 10; k + 1 < p.length; k += 2) flat.push(x + p[k] * w, y + p[k + 1] * h);
      shape = new Polygon(flat);
    } else shape = new Rectangle(x, y, w, h);
    return { shape, matrix };
  });
}

const points = qiv.points.map(([x, y]) => new Point(x, y));
let best = Infinity, digest;
for (let run = 0; run < 5; run++) {
  const start = process.hrtime.bigint();
  const shapes = build();
  const local = new Point();
  const out = points.map(() => [0, 0, 0]);
  for (let i = 0; i < shapes.length; i++) {
    const s = shapes[i];
    for (let k = 0; k < points.length; k++) {
      s.matrix.applyInverse(points[k], local);
      if (!s.shape.contains(local.x, local.y)) continue;
      const d = out[k];
      d[0] += 1;
      d[1] += i;
      d[2] += i * i;
    }
  }
  const ns = Number(process.hrtime.bigint() - start) / (shapes.length * points.length);
  if (ns < best) best = ns;
  digest = out;
}

let differ = 0, hits = 0;
digest.forEach((d, i) => {
  const q = qiv.digest[i];
  hits += d[0];
  if (d[0] !== q[0] || d[1] !== q[1] || d[2] !== q[2]) differ++;
});
const rows = [
  ['row', 'qiv ns/test', 'pixi ns/test', 'hits', 'points that differ', 'pixi/qiv'],
  [`shapes ${qiv.shapes.length} × ${points.length}`, qiv.ns_per_test.toFixed(2), best.toFixed(2), String(hits), String(differ),
    `${(best / qiv.ns_per_test).toFixed(1)}x`],
];
const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
for (const [k, r] of rows.entries()) {
  console.log(r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  '));
  if (k === 0) console.log(widths.map((w) => '-'.repeat(w)).join('  '));
}
if (differ) {
  console.error('scripts/bench shapes: the hit lists differ from the peer');
  process.exit(1);
}
