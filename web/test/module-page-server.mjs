// Serves one page at "/" with the web sources' modules behind it through Vite, as in development:
// the modules import packages by name (svelte/store), which a browser cannot resolve from plain
// files. Used by the browser checks and benchmarks that run page code outside the built pages.
import http from 'node:http';
import { createServer as createViteServer } from 'vite';

export async function serveModulePage(webRoot, page) {
  const vite = await createViteServer({
    root: webRoot,
    logLevel: 'error',
    appType: 'custom',
    server: { middlewareMode: true, hmr: false, ws: false },
    // No dependency pre-bundling: its first run would reload the page halfway through a run.
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  const server = http.createServer((req, res) => {
    if (new URL(req.url, 'http://localhost').pathname === '/') return res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
    vite.middlewares(req, res, () => res.writeHead(404).end());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    async close() {
      server.close();
      await vite.close();
    },
  };
}
