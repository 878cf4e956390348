// Renders the results of bench/http/run as one table; the ratio is last on each row.
import fs from 'node:fs';

const rows = new Map();
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean)) {
  const { case: name, side, result } = JSON.parse(line);
  if (!rows.has(name)) rows.set(name, {});
  rows.get(name)[side] = result;
}

const n = (x, digits = 0) => x.toLocaleString('en-US', { maximumFractionDigits: digits, minimumFractionDigits: digits });
const us = (x) => `${n(x)} µs`;
let failed = false;
const lines = [['case', 'qiv', 'peer', 'qiv / peer']];
for (const [name, { qiv, peer }] of rows) {
  const bad = (qiv?.mismatches ?? 1) + (peer?.mismatches ?? 1) > 0 || (qiv?.finished_early ?? 0) > 0;
  let a, b, ratio;
  if (name.startsWith('in-flight')) {
    a = `${n(qiv.kib_per_request, 1)} KiB RSS per request`;
    b = `${n(peer.kib_per_request, 1)} KiB`;
    ratio = peer.kib_per_request / Math.max(qiv.kib_per_request, 0.01);
  } else if (name.includes('KiB')) {
    a = `${n(qiv.mib_s)} MiB/s`;
    b = `${n(peer.mib_s)} MiB/s`;
    ratio = qiv.mib_s / peer.mib_s;
  } else if (name.startsWith('client')) {
    a = `${n(qiv.rps)} req/s p50 ${us(qiv.p50_us)} p99 ${us(qiv.p99_us)} ${n(qiv.cpu_us, 1)} µs CPU/req`;
    b = `${n(peer.rps)} req/s p50 ${us(peer.p50_us)} p99 ${us(peer.p99_us)} ${n(peer.cpu_us, 1)} µs CPU/req`;
    ratio = qiv.rps / peer.rps;
  } else {
    a = `${n(qiv.rps)} req/s p50 ${us(qiv.p50_us)} p99 ${us(qiv.p99_us)}`;
    b = `${n(peer.rps)} req/s p50 ${us(peer.p50_us)} p99 ${us(peer.p99_us)}`;
    ratio = qiv.rps / peer.rps;
  }
  if (bad) failed = true;
  lines.push([name, a, b, `${ratio.toFixed(1)}x${bad ? ' FAIL' : ''}`]);
}
const widths = lines[0].map((_, i) => Math.max(...lines.map((l) => l[i].length)));
for (const l of lines) console.log(l.map((cell, i) => cell.padEnd(widths[i])).join('  ').trimEnd());
console.log('peers: client rows undici Pool (Node), server rows Node http; both servers driven by autocannon');
if (failed) {
  console.log('FAIL: a status or body did not match');
  process.exitCode = 1;
}
