// Small notices in the bottom-right corner, in four kinds. A loading notice stays until it
// is replaced (by giving its id to the next notice) or dismissed.

export type ToastKind = 'success' | 'error' | 'neutral' | 'loading';

export interface Toast {
  id: string;
  kind: ToastKind;
  message: string;
  icon?: string;
  /** Milliseconds; null while loading. */
  duration: number | null;
}

export interface ToastOptions {
  /** Replaces the notice with this id when it is still shown. */
  id?: string;
  icon?: string;
  duration?: number;
}

export const DEFAULT_TOAST_MS = 4000;
const MAX_TOASTS = 6;

type Listener = (toasts: readonly Toast[]) => void;

let toasts: readonly Toast[] = [];
let counter = 0;
const listeners = new Set<Listener>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();

function publish(): void {
  for (const l of [...listeners]) l(toasts);
}

function show(kind: ToastKind, message: string, options: ToastOptions = {}): string {
  const id = options.id ?? `toast-${++counter}`;
  const duration = kind === 'loading' ? null : (options.duration ?? DEFAULT_TOAST_MS);
  const toast: Toast = { id, kind, message, duration, ...(options.icon ? { icon: options.icon } : {}) };
  const at = toasts.findIndex((t) => t.id === id);
  const next = at >= 0 ? toasts.map((t) => (t.id === id ? toast : t)) : [...toasts, toast];
  toasts = next.length > MAX_TOASTS ? next.slice(next.length - MAX_TOASTS) : next;
  const old = timers.get(id);
  if (old) clearTimeout(old);
  timers.delete(id);
  if (duration !== null) timers.set(id, setTimeout(() => dismissToast(id), duration));
  publish();
  return id;
}

export function dismissToast(id: string): void {
  const timer = timers.get(id);
  if (timer) clearTimeout(timer);
  timers.delete(id);
  if (!toasts.some((t) => t.id === id)) return;
  toasts = toasts.filter((t) => t.id !== id);
  publish();
}

export function subscribeToasts(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function currentToasts(): readonly Toast[] {
  return toasts;
}

/** A neutral notice, optionally with an icon. */
export const toast = Object.assign((message: string, options?: ToastOptions) => show('neutral', message, options), {
  success: (message: string, options?: ToastOptions) => show('success', message, options),
  error: (message: string, options?: ToastOptions) => show('error', message, options),
  loading: (message: string, options?: ToastOptions) => show('loading', message, options),
  dismiss: dismissToast,
});

/** The kinds a component may ask for; a loading notice belongs to whoever owns the wait. */
export type NoticeKind = Exclude<ToastKind, 'loading'>;

/** A toast by kind, for components that take their notices as a callback. */
export type ToastByKind = (kind: NoticeKind, message: string, options?: { duration?: number; icon?: string }) => void;

export const toastByKind: ToastByKind = (kind, message, options) => {
  if (kind === 'success') toast.success(message, options);
  else if (kind === 'error') toast.error(message, options);
  else toast(message, options);
};
