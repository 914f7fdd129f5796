// The diagram renderer, loaded the first time an answer holds a diagram and set up once:
// nothing starts on its own, the dark theme, and the strict security level (no scripts, no
// clicks, labels sanitised), since the diagram's text comes from an agent.
import type { Mermaid } from 'mermaid';

let ready: Promise<Mermaid> | null = null;
let serial = 0;

function mermaid(): Promise<Mermaid> {
  if (!ready) {
    const loading = import('mermaid').then(({ default: m }) => {
      m.initialize({ startOnLoad: false, theme: 'dark', securityLevel: 'strict' });
      return m;
    });
    // A failed load (a chunk that could not be fetched) is tried again next time.
    loading.catch(() => {
      if (ready === loading) ready = null;
    });
    ready = loading;
  }
  return ready;
}

/** An id no other diagram of this page has. */
export function diagramId(): string {
  serial += 1;
  return `tv-mermaid-${serial}`;
}

/** The diagram as SVG text; throws when the code is not a diagram it can draw. */
export async function renderDiagram(id: string, code: string): Promise<string> {
  const m = await mermaid();
  try {
    const { svg } = await m.render(id, code);
    return svg;
  } finally {
    // A failed render leaves its scratch element (and error drawing) in the body.
    document.getElementById(id)?.remove();
    document.getElementById(`d${id}`)?.remove();
  }
}
