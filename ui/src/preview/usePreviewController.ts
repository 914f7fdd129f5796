// The preview controller for the main view: one for the whole run of the page, told of
// every folder change, listening for the squad flow's started server, and checked (with
// auto-start) whenever the preview tab is shown.
import { useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from 'react';

import type { BridgePort } from '../bridge/port';
import { toastByKind } from '../common/toast';
import { DEVSERVER_EVENT } from '../squads';
import { PreviewController, type PreviewState } from './controller';

export function usePreviewController(bridge: BridgePort, folder: string, previewShown: boolean, setPort: (port: string) => void) {
  const setPortRef = useRef(setPort);
  setPortRef.current = setPort;
  const controller = useMemo(
    () => new PreviewController({ bridge, toast: toastByKind, setPort: (port) => setPortRef.current(port) }),
    [bridge],
  );

  // Before the check below and before the browser paints the new folder, so that no
  // answer for the old folder lands once the new one shows.
  useLayoutEffect(() => controller.setFolder(folder), [controller, folder]);

  useEffect(() => {
    if (previewShown) void controller.check(true);
  }, [controller, folder, previewShown]);

  useEffect(() => {
    const started = (event: Event) => {
      const port = (event as CustomEvent<{ port?: unknown }>).detail?.port;
      if (typeof port === 'number') controller.devserverStarted(port);
    };
    window.addEventListener(DEVSERVER_EVENT, started);
    return () => window.removeEventListener(DEVSERVER_EVENT, started);
  }, [controller]);

  const state: PreviewState = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.current,
  );
  return { controller, state };
}
