// The Maestro tab as the shell mounts it: the chat over the page's bridge, its input
// registered for the shortcut that focuses it.
import { useCallback, useRef } from 'react';

import { MaestroView } from '../../maestro/MaestroView';
import { elementFocusTarget, registerFocusTarget } from '../focusTargets';

export default function MaestroTab() {
  const release = useRef<(() => void) | null>(null);
  const onInput = useCallback((input: HTMLInputElement | null) => {
    release.current?.();
    release.current = input ? registerFocusTarget('maestro-input', elementFocusTarget(() => input)) : null;
  }, []);
  return <MaestroView inputRef={onInput} />;
}
