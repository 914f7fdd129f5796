// Mounting a dialog of the page's own over everything else until it answers.
import type { ReactElement } from 'react';
import { createRoot } from 'react-dom/client';

/** Shows a dialog of the page's own until it calls `done`; then removes it and gives the focus back. */
export function showInPage<T>(render: (done: (value: T) => void) => ReactElement): Promise<T> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    host.className = 'tv-dialog-host';
    document.body.appendChild(host);
    const root = createRoot(host);
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    let settled = false;
    const done = (value: T) => {
      if (settled) return;
      settled = true;
      // Not from inside the event that closed it: React must finish that event first.
      queueMicrotask(() => {
        root.unmount();
        host.remove();
        focused?.focus();
      });
      resolve(value);
    };
    root.render(render(done));
  });
}
