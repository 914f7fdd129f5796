// Places a shortcut can put the keyboard focus in, registered by the view that owns them
// while it is mounted, so that the shortcut needs to know nothing about the view's markup.

/** Focuses the place; false when it cannot take the focus now (not on screen). */
export type FocusTarget = () => boolean;

export type FocusTargetName = 'maestro-input';

const targets = new Map<FocusTargetName, FocusTarget>();

/** Registers the place; the returned function takes it back (only if still the same one). */
export function registerFocusTarget(name: FocusTargetName, focus: FocusTarget): () => void {
  targets.set(name, focus);
  return () => {
    if (targets.get(name) === focus) targets.delete(name);
  };
}

/** Focuses the place when one is registered and can take the focus; true when it did. */
export function focusTarget(name: FocusTargetName): boolean {
  return targets.get(name)?.() ?? false;
}

/** A focus target over an element: focused only while it takes room on screen. */
export function elementFocusTarget(element: () => HTMLElement | null): FocusTarget {
  return () => {
    const el = element();
    if (!el) return false;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return false;
    el.focus();
    return true;
  };
}
