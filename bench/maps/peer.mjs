// scripts/bench maps, the peers: @mapbox/vector-tile 3 with pbf 5 (loadGeometry and the
// properties of every feature) and @maplibre/maplibre-gl-style-spec (featureFilter,
// createPropertyExpression) on the inputs bench_maps wrote. One JSON line per case; the style
// results are compared with qiv's (colours within 1e-6).
//   node peer.mjs DIR STYLE
import fs from "node:fs";
import path from "node:path";
import { VectorTile } from "@mapbox/vector-tile";
import { PbfReader as Pbf } from "pbf";
import { featureFilter, createPropertyExpression, latest, isFunction, convertFunction } from "@maplibre/maplibre-gl-style-spec";

const [dir, stylePath] = process.argv.slice(2);
const tileDir = path.join(dir, "tiles");
const files = fs.readdirSync(tileDir).sort();
const sets = {
  "decode world z0-6": files.filter((f) => !f.startsWith("synthetic")),
  "decode synthetic": files.filter((f) => f.startsWith("synthetic")),
};

for (const [label, names] of Object.entries(sets)) {
  const buffers = names.map((n) => fs.readFileSync(path.join(tileDir, n)));
  const reps = 5;
  let features = 0;
  let sum = 0;
  const start = performance.now();
  for (let r = 0; r < reps; r++) {
    for (const b of buffers) {
      const tile = new VectorTile(new Pbf(b));
      for (const name of Object.keys(tile.layers)) {
        const layer = tile.layers[name];
        for (let i = 0; i < layer.length; i++) {
          const f = layer.feature(i);
          if (r === 0) features++;
          for (const ring of f.loadGeometry()) for (const p of ring) sum += p.x + p.y;
          for (const v of Object.values(f.properties)) sum += typeof v === "number" ? v : 1;
        }
      }
    }
  }
  const ms = (performance.now() - start) / reps;
  console.log(JSON.stringify({ case: label, ms, features, check: sum > 0 }));
}

const style = JSON.parse(fs.readFileSync(stylePath, "utf8"));
const features = JSON.parse(fs.readFileSync(path.join(dir, "features.json"), "utf8"));
const ours = JSON.parse(fs.readFileSync(path.join(dir, "style-results.json"), "utf8"));
const zooms = [3, 8, 14];
const compiled = style.layers.map((layer, index) => {
  const filter = featureFilter(layer.filter, `layers[${index}].filter`);
  const props = {};
  for (const section of ["paint", "layout"])
    for (const [name, value] of Object.entries(layer[section] || {})) {
      const spec = latest[`${section}_${layer.type}`][name];
      const input = isFunction(value) ? convertFunction(value, spec) : value;
      const e = createPropertyExpression(input, `layers[${index}].${section}.${name}`, spec);
      if (e.result !== "success") throw new Error(`${layer.id} ${name}: ${JSON.stringify(e.value)}`);
      props[name] = e.value;
    }
  return { layer, filter, props };
});
const rows = [];
let evaluated = 0;
const start = performance.now();
for (const zoom of zooms) {
  for (const { layer, filter, props } of compiled) {
    const out = new Array(features.length);
    // The reference's default property order is the style's; qiv's rows are sorted by name.
    const names = Object.keys(props).sort();
    for (let i = 0; i < features.length; i++) {
      const f = features[i];
      const globals = { zoom };
      if (!filter.filter(globals, f)) {
        out[i] = null;
        continue;
      }
      const row = [];
      for (const n of names) {
        row.push(props[n].evaluate(globals, f));
        evaluated++;
      }
      out[i] = row;
    }
    rows.push(out);
  }
}
const ms = performance.now() - start;

let mismatches = 0;
let compared = 0;
const close = (a, b) => Math.abs(a - b) <= 1e-6;
for (let k = 0; k < rows.length; k++) {
  const theirs = rows[k];
  const mine = ours[k].values;
  for (let i = 0; i < theirs.length; i++) {
    const t = theirs[i];
    const m = mine[i];
    if ((t === null) !== (m === null)) {
      mismatches++;
      continue;
    }
    if (t === null) continue;
    for (let j = 0; j < t.length; j++) {
      compared++;
      const tv = t[j];
      const mv = m[j];
      let same;
      if (tv && typeof tv === "object" && "r" in tv) {
        // The reference keeps colours premultiplied.
        const a = tv.a;
        const un = a === 0 ? [0, 0, 0, 0] : [tv.r / a, tv.g / a, tv.b / a, a];
        same = Array.isArray(mv) && un.every((x, q) => close(x, mv[q]));
      } else if (typeof tv === "number") same = typeof mv === "number" && close(tv, mv);
      else same = mv === null || mv === undefined;
      if (!same) {
        if (mismatches < 5) console.error(`mismatch ${ours[k].layer} z${ours[k].zoom} #${i} ${ours[k].properties[j]}: ${JSON.stringify(tv)} vs ${JSON.stringify(mv)}`);
        mismatches++;
      }
    }
  }
}
console.log(JSON.stringify({ case: "style 100k features x 3 zooms", ms, evaluated, compared, mismatches }));
