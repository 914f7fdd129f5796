// Small display formats of the cockpit.

/** A token count: 1000 and above as thousands with one decimal and "k". */
export function formatTokenCount(tokens: number): string {
  return tokens >= 1000 ? `${(tokens / 1000).toFixed(1)}k` : String(tokens);
}

/** The usage chip of a task pane, or null when no token was counted yet. */
export function formatUsage(tokens: number, cost: number): string | null {
  if (!(tokens > 0)) return null;
  const base = `${formatTokenCount(tokens)} tokens`;
  return cost > 0 ? `${base} · $${cost.toFixed(3)}` : base;
}

/** The first `n` characters of an id, as panes show it. */
export function shortId(id: string, n: number): string {
  return id.slice(0, n);
}
