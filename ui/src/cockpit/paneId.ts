// Ids of terminal panes, made up on the page before the process exists.

export interface PaneIdSources {
  /** The platform's UUID generator, when it has one. */
  randomUUID?: (() => string) | undefined;
  now: () => number;
  /** Uniform in [0, 1). */
  random: () => number;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

function platformSources(): PaneIdSources {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  return {
    randomUUID: c && typeof c.randomUUID === 'function' ? () => c.randomUUID() : undefined,
    now: Date.now,
    random: Math.random,
  };
}

/** A random UUID where the platform has one, else `pty-<ms>-<6 base-36 characters>`. */
export function newPaneId(sources: PaneIdSources = platformSources()): string {
  if (sources.randomUUID) {
    try {
      return sources.randomUUID();
    } catch {
      // insecure contexts refuse; the fallback below is unique enough for a pane
    }
  }
  let suffix = '';
  for (let i = 0; i < 6; i++) suffix += BASE36[Math.min(35, Math.floor(sources.random() * 36))];
  return `pty-${sources.now()}-${suffix}`;
}
