// Files the page loads by a fixed address from our own origin rather than through the
// bundle: each is copied from its npm package into the build output (and served from there
// by the development server), so the executable embeds it like every other asset.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import type { Plugin } from 'vite';

const require = createRequire(import.meta.url);

/** Address under the page's origin → package and file inside it. */
const VENDOR_FILES: Record<string, [string, string]> = {
  'vendor/vis-network.min.js': ['vis-network', 'standalone/umd/vis-network.min.js'],
};

// The source map is not shipped, so the file must not point at one.
const read = ([pkg, file]: [string, string]) =>
  readFileSync(path.join(path.dirname(require.resolve(`${pkg}/package.json`)), file), 'utf8').replace(/\n?\/\/# sourceMappingURL=\S+\s*$/, '\n');

export function vendorFiles(): Plugin {
  return {
    name: 'tavrino-vendor-files',
    generateBundle() {
      for (const [fileName, module] of Object.entries(VENDOR_FILES)) this.emitFile({ type: 'asset', fileName, source: read(module) });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const module = VENDOR_FILES[(req.url ?? '').split('?')[0]!.replace(/^\//, '')];
        if (!module) return next();
        res.setHeader('Content-Type', 'text/javascript; charset=utf-8');
        res.end(read(module));
      });
    },
  };
}
