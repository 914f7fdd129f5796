// Builds the cockpit harness page on its own, outside the product's bundle.
//
//   e2e:  npx vite build --config src/cockpit/harness.vite.config.ts --outDir <dir>
//         (e2e/cockpit.mjs serves the result on the back end's own origin)
//   hand: TAVRINO_TOKEN=<secret> tavrino --serve --port 7777, then
//         TAVRINO_URL=http://127.0.0.1:7777 TAVRINO_TOKEN=<secret> \
//           npx vite --config src/cockpit/harness.vite.config.ts
//         and open http://localhost:1421/cockpit-harness/harness.html?folder=/path/to/project&extra=1
//         The development server forwards /bridge to the back end with the secret, so the
//         page needs no cookie; it runs without the content security policy.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { defineConfig } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));

export default defineConfig({
  root: here,
  base: '/cockpit-harness/',
  esbuild: { jsx: 'automatic' },
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    emptyOutDir: true,
    // xterm.js with its WebGL renderer and React make one chunk of about 700 kB; fine for a test page.
    chunkSizeWarningLimit: 1000,
    rollupOptions: { input: path.join(here, 'harness.html') },
  },
  server: {
    port: 1421,
    strictPort: true,
    fs: { allow: [path.resolve(here, '../..')] },
    proxy: {
      '/bridge': {
        target: process.env.TAVRINO_URL ?? 'http://127.0.0.1:7777',
        ws: true,
        changeOrigin: true,
        headers: { Authorization: `Bearer ${process.env.TAVRINO_TOKEN ?? ''}` },
        // The back end accepts an upgrade only from its own origin, or from none.
        configure: (proxy) => proxy.on('proxyReqWs', (req) => req.removeHeader('origin')),
      },
    },
  },
});
