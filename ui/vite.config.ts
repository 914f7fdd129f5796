import { defineConfig } from 'vitest/config';

import { vendorFiles } from './vite-vendor';

// The build is embedded into the back end's executable, which serves it with a strict
// content security policy: no inline scripts, everything from our own origin.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  plugins: [vendorFiles()],
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    // Fonts are never inlined: the policy's font sources are our own origin only, so a
    // data: font (a small KaTeX face, say) would be refused.
    assetsInlineLimit: (file: string) => (/\.(woff2?|ttf|otf|eot)$/.test(file) ? false : undefined),
    sourcemap: false,
    // The code editor is one chunk of about 4 MB by design, fetched only when an editor or
    // a diff is first shown; the first paint's bundle is watched by e2e/paint.mjs instead.
    chunkSizeWarningLimit: 4500,
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
