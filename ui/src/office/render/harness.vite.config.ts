// Builds the office renderer's harness page on its own, outside the product's bundle.
//
//   npx vite build --config src/office/render/harness.vite.config.ts --outDir <dir>
//   or npx vite --config src/office/render/harness.vite.config.ts and open
//   http://localhost:1422/office-harness/harness.html?zoom=2&hour=21&effect=party
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { defineConfig } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));

export default defineConfig({
  root: here,
  base: '/office-harness/',
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    emptyOutDir: true,
    rollupOptions: { input: path.join(here, 'harness.html') },
  },
  server: {
    port: 1422,
    strictPort: true,
    fs: { allow: [path.resolve(here, '../../..')] },
  },
});
