// SPDX-License-Identifier: MIT
// A static server for the web build's site, on the loopback interface only. It
// serves the files directly in the site folder and nothing else, so that no request
// path can reach outside it.
import {createServer} from 'node:http';
import {readdirSync, readFileSync, statSync} from 'node:fs';
import {extname, join} from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves `site` on 127.0.0.1 at `port` (0: any free port). Resolves to the server
// and its base address. `replaced` maps a file's name to the bytes served in its
// place, or to null for a file the server does not have (a damaged site); `delays`
// maps a file's name to the milliseconds its answer is held back (a slow network).
export function serveSite(site, port = 0, replaced = {}, delays = {}) {
  const files = new Map();
  for (const name of readdirSync(site)) {
    if (extname(name) in kTypes && statSync(join(site, name)).isFile()) {
      files.set('/' + name, join(site, name));
    }
  }
  for (const [name, bytes] of Object.entries(replaced)) {
    if (bytes === null) {
      files.delete('/' + name);
    } else {
      files.set('/' + name, bytes);
    }
  }
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const name = path === '/' ? '/index.html' : path;
    const file = files.get(name);
    if (!file || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(404, {'Content-Type': 'text/plain'});
      response.end('not found\n');
      return;
    }
    const body = typeof file === 'string' ? readFileSync(file) : file;
    const send = () => {
      response.writeHead(200, {
        'Content-Type': kTypes[extname(name)],
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    };
    const delay = delays[name.slice(1)];
    if (delay) {
      setTimeout(send, delay);
    } else {
      send();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({server, url: `http://127.0.0.1:${server.address().port}/`});
    });
  });
}
