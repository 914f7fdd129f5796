// The characters' coin wallets. They outlive a run: the store is kept in the page's storage
// and written back lazily (at most every few seconds, only after a change), because the
// office runs all day in the background and a write per coin would be wasteful. Every
// time is the world clock handed in by the caller, so fast-forwards and tests stay exact.

import type { LedgerLine, WalletEntry, Wallets } from '../characters/types';

/** The storage the store reads and writes; a write may throw (quota, disabled storage). */
export interface WalletStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export const WALLETS_KEY = 'pellora.wallets.v1';
export const ARRIVAL_COINS = { main: 100, sub: 30 } as const;
export const DELIVERY_COINS = 15;
export const LEDGER_LINES = 12;
export const MAX_PAID = 300;
/** A wallet whose character has not been seen for this long is forgotten. */
export const WALLET_EXPIRY_MS = 259_200_000;
export const MAX_WALLETS = 400;
export const SAVE_INTERVAL_MS = 5_000;
/** The seen time is refreshed at most this often (it alone is not worth a write each frame). */
export const TOUCH_INTERVAL_MS = 60_000;
/** Ledger and paid texts are cut to this length so one long task title cannot bloat the store. */
export const MAX_TEXT = 120;

/** Text for the two sides of a transfer: the payer's line and the payee's line. */
export type TransferText = string | { from: string; to: string };

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

const count = (v: unknown): number =>
  typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;

const time = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isFinite(v) ? v : undefined;

function clip(text: string): string {
  return text.length > MAX_TEXT ? `${text.slice(0, MAX_TEXT - 1)}…` : text;
}

/** Opponent records keyed by id; no prototype, so any id (even "__proto__") is a plain key. */
function emptyVs(): WalletEntry['vs'] {
  return Object.create(null) as WalletEntry['vs'];
}

function sanitizeLedger(v: unknown): LedgerLine[] {
  if (!Array.isArray(v)) return [];
  const lines: LedgerLine[] = [];
  for (const item of v) {
    if (lines.length >= LEDGER_LINES) break;
    if (!isRecord(item)) continue;
    const at = time(item.at);
    const delta = time(item.delta);
    if (at === undefined || delta === undefined) continue;
    lines.push({
      at,
      delta,
      icon: typeof item.icon === 'string' ? item.icon : '',
      text: typeof item.text === 'string' ? clip(item.text) : '',
    });
  }
  return lines;
}

function sanitizeVs(v: unknown): WalletEntry['vs'] {
  const vs = emptyVs();
  if (!isRecord(v)) return vs;
  for (const [id, rec] of Object.entries(v)) {
    if (!isRecord(rec)) continue;
    vs[id] = { wins: count(rec.wins), losses: count(rec.losses) };
  }
  return vs;
}

/** One stored entry made usable, or undefined when its coins are not a finite number. */
export function sanitizeEntry(v: unknown, now: number): WalletEntry | undefined {
  if (!isRecord(v)) return undefined;
  const coins = v.coins;
  if (typeof coins !== 'number' || !Number.isFinite(coins)) return undefined;
  const seenAt = time(v.seenAt) ?? time(v.createdAt) ?? now;
  const paid = Array.isArray(v.paid) ? v.paid.filter((p): p is string => typeof p === 'string') : [];
  return {
    name: typeof v.name === 'string' ? v.name : '',
    coins: count(coins),
    earned: count(v.earned),
    wins: count(v.wins),
    losses: count(v.losses),
    vs: sanitizeVs(v.vs),
    paid: paid.slice(-MAX_PAID),
    ledger: sanitizeLedger(v.ledger),
    createdAt: time(v.createdAt) ?? seenAt,
    seenAt,
  };
}

/** Reads the stored wallets; anything unreadable counts as an empty store. */
export function loadWallets(storage: WalletStorage, now: number): Map<string, WalletEntry> {
  const wallets = new Map<string, WalletEntry>();
  let parsed: unknown;
  try {
    const text = storage.read(WALLETS_KEY);
    if (text === null) return wallets;
    parsed = JSON.parse(text);
  } catch {
    return wallets;
  }
  if (!isRecord(parsed) || parsed.v !== 1 || !isRecord(parsed.wallets)) return wallets;
  for (const [id, raw] of Object.entries(parsed.wallets)) {
    const entry = sanitizeEntry(raw, now);
    if (entry) wallets.set(id, entry);
  }
  return wallets;
}

export class WalletStore implements Wallets {
  private readonly wallets: Map<string, WalletEntry>;
  private dirty = false;
  private lastSave = -Infinity;

  constructor(
    private readonly storage: WalletStorage,
    now: number,
  ) {
    this.wallets = loadWallets(storage, now);
  }

  arrive(id: string, name: string, kind: 'main' | 'sub', now: number): void {
    if (this.wallets.has(id)) {
      this.touch(id, name, now);
      return;
    }
    const coins = ARRIVAL_COINS[kind];
    this.wallets.set(id, {
      name,
      coins,
      earned: 0,
      wins: 0,
      losses: 0,
      vs: emptyVs(),
      paid: [],
      ledger: [{ at: now, delta: coins, icon: '🏢', text: 'Chegou ao escritório' }],
      createdAt: now,
      seenAt: now,
    });
    this.dirty = true;
  }

  touch(id: string, name: string, now: number): void {
    const e = this.wallets.get(id);
    if (!e) return;
    if (name && e.name !== name) {
      e.name = name;
      this.dirty = true;
    }
    if (now - e.seenAt >= TOUCH_INTERVAL_MS) {
      e.seenAt = now;
      this.dirty = true;
    }
  }

  creditDelivery(id: string, title: string, now: number): void {
    const e = this.wallets.get(id);
    if (!e) return;
    e.coins += DELIVERY_COINS;
    e.earned += DELIVERY_COINS;
    this.addLine(e, { at: now, delta: DELIVERY_COINS, icon: '📦', text: `Entregou: ${title.trim() || 'resultado'}` });
    e.seenAt = Math.max(e.seenAt, now);
    this.dirty = true;
  }

  coins(id: string): number {
    return this.wallets.get(id)?.coins ?? 0;
  }

  /** The live entry; callers read it and change it only through the store. */
  entry(id: string): WalletEntry | undefined {
    return this.wallets.get(id);
  }

  get size(): number {
    return this.wallets.size;
  }

  /**
   * Moves up to `amount` whole coins from one wallet to another (a settled stake) and writes
   * a ledger line on each side. Never more than the payer has; returns what was moved.
   */
  transfer(from: string, to: string, amount: number, icon: string, text: TransferText, now: number): number {
    if (from === to) return 0;
    const payer = this.wallets.get(from);
    const payee = this.wallets.get(to);
    if (!payer || !payee || !Number.isFinite(amount)) return 0;
    const moved = Math.min(Math.max(0, Math.floor(amount)), payer.coins);
    if (moved <= 0) return 0;
    payer.coins -= moved;
    payee.coins += moved;
    const [fromText, toText] = typeof text === 'string' ? [text, text] : [text.from, text.to];
    this.addLine(payer, { at: now, delta: -moved, icon, text: fromText });
    this.addLine(payee, { at: now, delta: moved, icon, text: toText });
    this.dirty = true;
    return moved;
  }

  /** Counts a finished match: totals and the head-to-head record on both sides. */
  recordMatch(winner: string, loser: string, now: number): void {
    if (winner === loser) return;
    const w = this.wallets.get(winner);
    const l = this.wallets.get(loser);
    if (w) {
      w.wins += 1;
      const rec = (w.vs[loser] ??= { wins: 0, losses: 0 });
      rec.wins += 1;
      w.seenAt = Math.max(w.seenAt, now);
    }
    if (l) {
      l.losses += 1;
      const rec = (l.vs[winner] ??= { wins: 0, losses: 0 });
      rec.losses += 1;
      l.seenAt = Math.max(l.seenAt, now);
    }
    if (w || l) this.dirty = true;
  }

  /** True when `text` is on the wallet's paid list (something that must not be paid twice). */
  isPaid(id: string, text: string): boolean {
    return this.wallets.get(id)?.paid.includes(clip(text)) ?? false;
  }

  /** Adds `text` to the paid list (the oldest go beyond 300); false when it was already there. */
  markPaid(id: string, text: string): boolean {
    const e = this.wallets.get(id);
    if (!e) return false;
    const t = clip(text);
    if (e.paid.includes(t)) return false;
    e.paid.push(t);
    if (e.paid.length > MAX_PAID) e.paid.splice(0, e.paid.length - MAX_PAID);
    this.dirty = true;
    return true;
  }

  /** The once-a-second housekeeping: writes when something changed and the last write is 5 s old. */
  maybeSave(now: number): boolean {
    if (!this.dirty) return false;
    // A clock that went back (a new world) must not hold the store hostage.
    if (now >= this.lastSave && now - this.lastSave < SAVE_INTERVAL_MS) return false;
    return this.write(now);
  }

  /** Writes now if something changed (when the office shuts down), whatever the last write. */
  save(now: number): boolean {
    return this.dirty ? this.write(now) : false;
  }

  /** True while there are changes not yet handed to storage. */
  get pending(): boolean {
    return this.dirty;
  }

  private write(now: number): boolean {
    this.prune(now);
    const wallets: Record<string, WalletEntry> = Object.create(null) as Record<string, WalletEntry>;
    for (const [id, e] of this.wallets) wallets[id] = e;
    this.lastSave = now;
    // Whatever happens the change counts as handled: a failed write is not retried every
    // second against a full store, but the next change writes everything again.
    this.dirty = false;
    try {
      this.storage.write(WALLETS_KEY, JSON.stringify({ v: 1, wallets }));
      return true;
    } catch {
      return false;
    }
  }

  private prune(now: number): void {
    for (const [id, e] of this.wallets) {
      if (now - e.seenAt > WALLET_EXPIRY_MS) this.wallets.delete(id);
    }
    if (this.wallets.size > MAX_WALLETS) {
      const byAge = [...this.wallets].sort((a, b) => a[1].seenAt - b[1].seenAt);
      for (let i = 0; i < byAge.length - MAX_WALLETS; i++) this.wallets.delete(byAge[i]![0]);
    }
    // Head-to-head records against forgotten characters go with them: a returning character
    // starts a fresh wallet, and this keeps each entry's `vs` bounded by the store's size.
    for (const e of this.wallets.values()) {
      for (const other of Object.keys(e.vs)) if (!this.wallets.has(other)) delete e.vs[other];
    }
  }

  private addLine(e: WalletEntry, line: LedgerLine): void {
    e.ledger.unshift({ ...line, text: clip(line.text) });
    if (e.ledger.length > LEDGER_LINES) e.ledger.length = LEDGER_LINES;
  }
}
