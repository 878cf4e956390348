// The peer client: an undici Pool in a closed loop of N requests in flight, or many requests
// held in flight for their memory. Prints one JSON object, like bench_http.
//   node undici_client.mjs loop URL CONNECTIONS SECONDS MAX EXPECT
//   node undici_client.mjs inflight URL COUNT
import { Pool } from 'undici';

const [mode, url, a, b, c, expect] = process.argv.slice(2);
const target = new URL(url);
const origin = target.origin;
const path = target.pathname + target.search;

function matches(status, body) {
  if (status !== 200) return false;
  if (expect.startsWith('#')) return body.length === Number(expect.slice(1));
  return body.toString('utf8') === expect;
}

async function loop(connections, seconds, max) {
  const pool = new Pool(origin, { connections, pipelining: 1 });
  for (let i = 0; i < Math.min(connections, 8); i++) {
    const r = await pool.request({ path, method: 'GET' });
    await r.body.arrayBuffer();
  }
  const latencies = [];
  let started = 0, done = 0, mismatches = 0, bytes = 0;
  const cpu0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  const end = t0 + BigInt(Math.round(seconds * 1e9));
  async function worker() {
    while (started < max && process.hrtime.bigint() < end) {
      started++;
      const s = process.hrtime.bigint();
      try {
        const r = await pool.request({ path, method: 'GET' });
        const body = Buffer.from(await r.body.arrayBuffer());
        if (!matches(r.statusCode, body)) mismatches++;
        bytes += body.length;
      } catch {
        mismatches++;
      }
      latencies.push(Number(process.hrtime.bigint() - s) / 1e3);
      done++;
    }
  }
  await Promise.all(Array.from({ length: connections }, worker));
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu = process.cpuUsage(cpu0);
  latencies.sort((x, y) => x - y);
  const pct = (p) => (latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))] : 0);
  console.log(JSON.stringify({
    requests: done, seconds: elapsed, rps: done / elapsed, p50_us: pct(0.5), p99_us: pct(0.99),
    cpu_us: done ? (cpu.user + cpu.system) / done : 0, mib_s: bytes / elapsed / (1 << 20), mismatches,
  }));
  await pool.close();
}

async function inflight(count) {
  const pool = new Pool(origin, { connections: count });
  const warm = await pool.request({ path: '/', method: 'GET' });
  await warm.body.arrayBuffer();
  global.gc?.();
  const before = process.memoryUsage().rss;
  let failed = 0;
  const all = Array.from({ length: count }, async () => {
    try {
      const r = await pool.request({ path, method: 'GET' });
      await r.body.arrayBuffer();
      if (r.statusCode !== 200) failed++;
    } catch {
      failed++;
    }
  });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const during = process.memoryUsage().rss;
  await Promise.all(all);
  console.log(JSON.stringify({ count, kib_per_request: (during - before) / 1024 / count, mismatches: failed }));
  await pool.close();
}

if (mode === 'loop') await loop(Number(a), Number(b), Number(c));
else await inflight(Number(a));
