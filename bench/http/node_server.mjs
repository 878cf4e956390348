// The peer server: Node's http module answering "/" like the test server does.
import http from 'node:http';

const server = http.createServer((req, res) => {
  const body = req.method === 'GET' || req.method === 'HEAD' ? 'qiv-http-ok' : `qiv-http-ok:${req.method}`;
  res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
});
server.keepAliveTimeout = 60000;
server.listen(0, '127.0.0.1', () => console.log(`http://127.0.0.1:${server.address().port}`));
