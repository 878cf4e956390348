// Joins the Google Benchmark JSON of the native side and the JSON lines of bench.js into one
// table: case, ns/op for qiv, ns/op for @fluent/bundle, and how many times faster qiv is.
import { readFileSync } from "node:fs";

const [nativeFile, peerFile] = process.argv.slice(2);
const native = new Map(
  JSON.parse(readFileSync(nativeFile, "utf8")).benchmarks.map((b) => [
    b.name,
    b.real_time * { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit],
  ]),
);
const peer = new Map(
  readFileSync(peerFile, "utf8").trim().split("\n").map((l) => {
    const r = JSON.parse(l);
    return [r.name, r.ns];
  }),
);
const cases = [
  ["parse", "parse a 400-message resource"],
  ["format", "format 3 placeables incl. NUMBER()"],
  ["plural", "format a plural select"],
];
const fmt = (ns) => (ns >= 1e5 ? ns.toFixed(0) : ns.toFixed(1));
const rows = [["case", "qiv ns/op", "@fluent/bundle ns/op", "ratio"]];
for (const [key, label] of cases) {
  const q = native.get(key);
  const p = peer.get(key);
  rows.push([label, fmt(q), fmt(p), `${(p / q).toFixed(1)}x`]);
}
const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
for (const r of rows) {
  console.log(r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join("  "));
}
