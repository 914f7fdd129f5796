import { defineConfig } from 'vitest/config';

// The build is embedded into the back end's executable, which serves it with a strict
// content security policy: no inline scripts, everything from our own origin.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
