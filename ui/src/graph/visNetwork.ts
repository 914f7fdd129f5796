// The network renderer, loaded the first time a graph is drawn: the library's standalone
// build, copied to /vendor at build time and served by the back end like every asset, so
// that it comes from our own origin and weighs nothing until the graph view needs it.
import type { Data, DataSet, Edge, Network, Node, Options } from 'vis-network';

export const VIS_NETWORK_URL = '/vendor/vis-network.min.js';
const TAG = 'data-tavrino-vis-network';

/** What the standalone build puts on `window.vis`. */
export interface VisLibrary {
  Network: new (container: HTMLElement, data: Data, options: Options) => Network;
  DataSet: new <T extends Node | Edge>(items?: T[]) => DataSet<T, 'id'>;
}

declare global {
  interface Window {
    vis?: VisLibrary;
  }
}

let loading: Promise<VisLibrary> | null = null;

/** The library, loading it once; a failed load may be tried again. */
export function loadVisNetwork(): Promise<VisLibrary> {
  if (window.vis?.Network) return Promise.resolve(window.vis);
  if (loading) return loading;
  const attempt = new Promise<VisLibrary>((resolve, reject) => {
    let script = document.querySelector<HTMLScriptElement>(`script[${TAG}]`);
    if (!script) {
      script = document.createElement('script');
      script.src = VIS_NETWORK_URL;
      script.async = true;
      script.setAttribute(TAG, '');
      document.head.appendChild(script);
    }
    const element = script;
    const done = () => {
      if (window.vis?.Network) resolve(window.vis);
      else {
        element.remove();
        reject(new Error(`${VIS_NETWORK_URL} did not define vis.Network`));
      }
    };
    element.addEventListener('load', done, { once: true });
    element.addEventListener(
      'error',
      () => {
        element.remove();
        reject(new Error(`could not load ${VIS_NETWORK_URL}`));
      },
      { once: true },
    );
  });
  loading = attempt;
  attempt.catch(() => {
    if (loading === attempt) loading = null;
  });
  return attempt;
}
