// The table of scripts/bench maps: one row per case, the ratio last (peer ÷ qiv; frames
// 16 ms ÷ qiv's time).
import fs from "node:fs";

const [nativePath, peerPath, peakKb] = process.argv.slice(2);
const read = (p) => fs.readFileSync(p, "utf8").trim().split("\n").map((l) => JSON.parse(l));
const native = read(nativePath);
const peer = Object.fromEntries(read(peerPath).map((r) => [r.case, r]));
const rows = [["case", "qiv ms", "peer ms", "equal", "ratio"]];
for (const n of native) {
  const p = peer[n.case];
  if (n.case.startsWith("frame")) {
    // draw_frame, then painting the list with cairo as the GTK canvas does; the ratio is of both.
    const total = n.ms + (n.painted_ms ?? 0);
    const what = `${n.ops} ops, ${n.tiles} tiles, ${n.blits} blits`;
    rows.push([`${n.case} draw_frame (${what})`, n.ms.toFixed(2), "16 ms budget", "", `${(16 / n.ms).toFixed(1)}x`]);
    if ("painted_ms" in n)
      rows.push([`${n.case} draw_frame + cairo painting`, total.toFixed(2), "16 ms budget", "", `${(16 / total).toFixed(1)}x`]);
    continue;
  }
  if (n.case.startsWith("held")) {
    const mb = (b) => (b / 1048576).toFixed(1);
    const held = (h) => `${h.tiles} tiles, ${mb(h.tile_bytes)} MB decoded, ${mb(h.raster_bytes)} MB rasters`;
    const same = JSON.stringify(n.first) === JSON.stringify(n.second);
    rows.push([`${n.case}: first ${held(n.first)}; second ${held(n.second)}`, "", "", same ? "second adds nothing" : "second grew", ""]);
    continue;
  }
  let equal = "";
  if (p && "features" in n) equal = n.features === p.features ? `${n.features} features` : `differs (${n.features} vs ${p.features})`;
  if (p && "mismatches" in p) equal = p.mismatches === 0 && p.evaluated === n.evaluated ? `${p.compared} values` : `${p.mismatches} mismatches`;
  rows.push([n.case, n.ms.toFixed(1), p ? p.ms.toFixed(1) : "-", equal, p ? `${(p.ms / n.ms).toFixed(1)}x` : "-"]);
}
rows.push(["peak RSS of the native run", `${(Number(peakKb) / 1024).toFixed(0)} MB`, "", "", ""]);
const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => String(r[i]).length)));
for (const r of rows) console.log(r.map((c, i) => String(c).padEnd(widths[i])).join("  "));
