// The office's sounds: the application's synthesiser played on one audio context of the
// office's own, behind a compressor, with a scheduler that keeps a busy office from turning
// into noise (gaps per channel, a cap per second, nothing but the chime while hidden).

import { audioContextClass, playSound, type AudioContextConstructor, type SoundKind } from '../../common/sound';

export type SoundChannel = 'alerts' | 'keys' | 'elevator' | 'social';

export const CHANNEL_OF: Readonly<Record<SoundKind, SoundChannel>> = {
  chime: 'alerts',
  pop: 'alerts',
  keys: 'keys',
  elevator: 'elevator',
  pingpong: 'social',
  table: 'social',
  arcade: 'social',
};

/** Sounds that share one minimum gap; the ping-pong ball and its table are one rally. */
const GAP_GROUP: Readonly<Record<SoundKind, string>> = {
  chime: 'chime',
  pop: 'pop',
  keys: 'keys',
  elevator: 'elevator',
  pingpong: 'rally',
  table: 'rally',
  arcade: 'arcade',
};

const GAP_MS: Readonly<Record<string, number>> = {
  chime: 1200,
  pop: 1200,
  keys: 600,
  elevator: 1500,
  rally: 200,
  arcade: 450,
};

export const MAX_PER_SECOND = 7;
/** Quieter than this is not worth a node graph. */
export const MIN_GAIN = 0.0005;
/** Sounds start this long after they are asked for, so that their ramps are scheduled ahead. */
const START_DELAY_S = 0.01;

export interface SchedulerSettings {
  enabled: boolean;
  volume: number;
  channels: Readonly<Record<SoundChannel, boolean>>;
}

/** Decides whether a sound plays now, and how loud. Pure but for the clock it is given. */
export class SoundScheduler {
  private readonly lastByGroup = new Map<string, number>();
  /** When the last sounds counted against the per-second cap played, oldest first. */
  private readonly recent: number[] = [];

  constructor(private readonly now: () => number) {}

  /** The gain to play `kind` at, or null when it must not play; a non-null answer counts as played. */
  admit(kind: SoundKind, requestedGain: number, settings: SchedulerSettings, hidden: boolean): number | null {
    if (!settings.enabled || !(settings.volume > 0) || !settings.channels[CHANNEL_OF[kind]]) return null;
    if (hidden && kind !== 'chime') return null;
    const gain = Math.min(1, Math.max(0, settings.volume * settings.volume * requestedGain));
    if (!(gain >= MIN_GAIN)) return null;
    const t = this.now();
    const group = GAP_GROUP[kind];
    const last = this.lastByGroup.get(group);
    if (last !== undefined && t - last < (GAP_MS[group] ?? 0)) return null;
    const capped = kind !== 'chime';
    if (capped) {
      while (this.recent.length > 0 && t - this.recent[0]! >= 1000) this.recent.shift();
      if (this.recent.length >= MAX_PER_SECOND) return null;
      this.recent.push(t);
    }
    this.lastByGroup.set(group, t);
    return gain;
  }
}

export interface SoundManagerDeps {
  now?: () => number;
  isHidden?: () => boolean;
  /** The audio context class; null when the platform has none (every call is then a no-op). */
  contextClass?: AudioContextConstructor | null;
}

export interface PlayOptions {
  gain?: number;
  pan?: number;
  count?: number;
}

export class SoundManager {
  private readonly scheduler: SoundScheduler;
  private readonly isHidden: () => boolean;
  private readonly contextClass: AudioContextConstructor | null;
  private ctx: AudioContext | null = null;
  /** The platform refused a context once; it is not asked again. */
  private unavailable = false;
  private output: AudioNode | null = null;
  private settings: { enabled: boolean; volume: number; channels: Record<SoundChannel, boolean> } = {
    enabled: false,
    volume: 0.5,
    channels: { alerts: true, keys: true, elevator: true, social: true },
  };

  constructor(deps: SoundManagerDeps = {}) {
    this.scheduler = new SoundScheduler(deps.now ?? (() => performance.now()));
    this.isHidden = deps.isHidden ?? (() => typeof document !== 'undefined' && document.hidden);
    this.contextClass = deps.contextClass !== undefined ? deps.contextClass : audioContextClass();
  }

  get supported(): boolean {
    return this.contextClass !== null;
  }

  setEnabled(enabled: boolean): void {
    this.settings.enabled = enabled;
  }

  setVolume(volume: number): void {
    this.settings.volume = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 0;
  }

  setChannel(channel: SoundChannel, enabled: boolean): void {
    this.settings.channels[channel] = enabled;
  }

  /** Call from a user gesture: browsers keep audio suspended until one. */
  unlock(): void {
    const ctx = this.context();
    if (ctx && ctx.state === 'suspended') ctx.resume().catch(() => {});
  }

  /** Plays a sound if the scheduler lets it; true when it was scheduled. */
  play(kind: SoundKind, options: PlayOptions = {}): boolean {
    // Until a gesture has unlocked audio there is no context: browsers would refuse to start one.
    const ctx = this.ctx;
    if (!ctx || !this.output || ctx.state === 'closed') return false;
    const gain = this.scheduler.admit(kind, options.gain ?? 1, this.settings, this.isHidden());
    if (gain === null) return false;
    try {
      const at = ctx.currentTime + START_DELAY_S;
      const sound: { gain: number; at: number; pan?: number; count?: number } = { gain, at };
      if (options.pan !== undefined) sound.pan = options.pan;
      if (options.count !== undefined) sound.count = options.count;
      playSound(ctx, kind, sound, this.output);
      return true;
    } catch (err) {
      console.warn('[som] falha ao tocar', kind, err);
      return false;
    }
  }

  /** Closes the audio context; a later unlock opens a new one. */
  dispose(): void {
    const ctx = this.ctx;
    this.ctx = null;
    this.output = null;
    ctx?.close().catch(() => {});
  }

  private context(): AudioContext | null {
    if (this.ctx) return this.ctx;
    if (!this.contextClass || this.unavailable) return null;
    try {
      const ctx = new this.contextClass();
      const compressor = ctx.createDynamicsCompressor();
      compressor.threshold.value = -18;
      compressor.knee.value = 12;
      compressor.ratio.value = 6;
      compressor.connect(ctx.destination);
      this.ctx = ctx;
      this.output = compressor;
      return ctx;
    } catch (err) {
      console.warn('[som] áudio indisponível', err);
      this.unavailable = true;
      return null;
    }
  }
}
