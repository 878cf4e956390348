// autocannon against one server: keep-alive GET "/" with N connections, bounded in time and
// requests, the body checked. Prints one JSON object.
//   node cannon.mjs URL CONNECTIONS SECONDS MAX
import autocannon from 'autocannon';

const [url, connections, seconds, max] = process.argv.slice(2);
const result = await autocannon({
  url,
  connections: Number(connections),
  duration: Number(seconds),
  amount: Number(max),
  pipelining: 1,
  // Several load threads, so that the load generator is not what is measured.
  workers: Math.min(4, Number(connections)),
  expectBody: 'qiv-http-ok',
});
const ok = result['2xx'];
console.log(JSON.stringify({
  requests: result.requests.total,
  rps: result.requests.total / (result.duration || Number(seconds)),
  p50_us: result.latency.p50 * 1000,
  p99_us: result.latency.p99 * 1000,
  mismatches: result.errors + result.non2xx + (result.mismatches ?? 0) + (ok === result.requests.total ? 0 : 1),
}));
