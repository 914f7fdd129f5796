// Every sound of the application is synthesised with Web Audio: no recorded files. The
// office's sound manager schedules these same sounds on its own context.

export type SoundKind = 'chime' | 'pop' | 'elevator' | 'keys' | 'pingpong' | 'table' | 'arcade';

export const SOUND_KINDS: readonly SoundKind[] = ['chime', 'pop', 'elevator', 'keys', 'pingpong', 'table', 'arcade'];

export interface SoundOptions {
  /** Overall gain g; the kinds' peaks are fractions of it. Default 1. */
  gain?: number;
  /** Stereo position of the whole sound, -1 (left) to 1 (right). */
  pan?: number;
  /** Clicks of `keys`, clamped to 1..8; default 4. */
  count?: number;
  /** Context time to start at; default now. */
  at?: number;
  /** Source of randomness in [0, 1); default Math.random. */
  random?: () => number;
}

interface Tone {
  type: OscillatorType;
  freq: number;
  peak: number;
  attack: number;
  decay: number;
  glideTo?: number;
  /** Delay after the sound's start, in seconds. */
  offset?: number;
}

const SILENT = 0.0001;

/** Applies the envelope: 0.0001 at t, exponential rise to the peak, exponential fall back. */
function envelope(param: AudioParam, t: number, peak: number, attack: number, decay: number): void {
  param.setValueAtTime(SILENT, t);
  param.exponentialRampToValueAtTime(Math.max(0.0002, peak), t + attack);
  param.exponentialRampToValueAtTime(SILENT, t + attack + decay);
}

function playTone(ctx: BaseAudioContext, out: AudioNode, tone: Tone, t: number): number {
  const osc = ctx.createOscillator();
  osc.type = tone.type;
  osc.frequency.setValueAtTime(tone.freq, t);
  if (tone.glideTo !== undefined) {
    osc.frequency.exponentialRampToValueAtTime(tone.glideTo, t + Math.min(tone.decay, 0.08));
  }
  const amp = ctx.createGain();
  envelope(amp.gain, t, tone.peak, tone.attack, tone.decay);
  osc.connect(amp);
  amp.connect(out);
  const end = t + tone.attack + tone.decay + 0.05;
  osc.start(t);
  osc.stop(end);
  return end;
}

const noiseBuffers = new WeakMap<BaseAudioContext, AudioBuffer>();

/** Mono white noise, 60 ms long, one buffer per context. */
function noiseBuffer(ctx: BaseAudioContext, random: () => number): AudioBuffer {
  let buffer = noiseBuffers.get(ctx);
  if (!buffer) {
    const length = Math.floor(ctx.sampleRate * 0.06);
    buffer = ctx.createBuffer(1, length, ctx.sampleRate);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < length; i++) data[i] = random() * 2 - 1;
    noiseBuffers.set(ctx, buffer);
  }
  return buffer;
}

function playKeys(ctx: BaseAudioContext, out: AudioNode, g: number, count: number, start: number, random: () => number): number {
  const buffer = noiseBuffer(ctx, random);
  const clicks = Math.min(8, Math.max(1, Math.floor(count)));
  let t = start;
  let end = start;
  for (let i = 0; i < clicks; i++) {
    const src = ctx.createBufferSource();
    src.buffer = buffer;
    const band = ctx.createBiquadFilter();
    band.type = 'bandpass';
    band.frequency.setValueAtTime(1900 + random() * 1500, t);
    band.Q.setValueAtTime(1.4, t);
    const amp = ctx.createGain();
    const attack = 0.0015;
    const decay = 0.022 + random() * 0.012;
    envelope(amp.gain, t, 0.08 * g * (0.6 + random() * 0.4), attack, decay);
    src.connect(band);
    band.connect(amp);
    amp.connect(out);
    src.start(t, random() * 0.02, 0.04);
    end = Math.max(end, t + 0.04, t + attack + decay);
    t += 0.06 + random() * 0.08 + (random() < 0.15 ? 0.12 : 0);
  }
  return end;
}

const ARCADE_NOTES = [1046.5, 1318.5, 1568, 1760, 2093];

function tonesOf(kind: Exclude<SoundKind, 'keys' | 'arcade'>, g: number): Tone[] {
  switch (kind) {
    case 'chime':
      return [
        { type: 'sine', freq: 880, peak: 0.16 * g, attack: 0.012, decay: 1.1 },
        { type: 'sine', freq: 1318.5, peak: 0.08 * g, attack: 0.012, decay: 1.1 },
        { type: 'sine', freq: 1174.7, peak: 0.1 * g, attack: 0.012, decay: 1.1, offset: 0.14 },
      ];
    case 'pop':
      return [{ type: 'triangle', freq: 740, peak: 0.14 * g, attack: 0.008, decay: 0.15, glideTo: 330 }];
    case 'elevator':
      return [
        { type: 'sine', freq: 784, peak: 0.11 * g, attack: 0.004, decay: 1.5 },
        { type: 'sine', freq: 1568, peak: 0.025 * g, attack: 0.004, decay: 0.7 },
        { type: 'sine', freq: 2164, peak: 0.012 * g, attack: 0.004, decay: 0.25 },
      ];
    case 'pingpong':
      return [{ type: 'sine', freq: 1250, peak: 0.09 * g, attack: 0.002, decay: 0.06, glideTo: 880 }];
    case 'table':
      return [{ type: 'sine', freq: 760, peak: 0.06 * g, attack: 0.002, decay: 0.045, glideTo: 520 }];
  }
}

/**
 * Schedules one sound on `ctx`, into `destination` (the context's own by default).
 * Returns the context time at which the last of it has ended.
 */
export function playSound(ctx: BaseAudioContext, kind: SoundKind, options: SoundOptions = {}, destination?: AudioNode): number {
  const g = options.gain ?? 1;
  const random = options.random ?? Math.random;
  const start = options.at ?? ctx.currentTime;
  let out: AudioNode = destination ?? ctx.destination;
  if (options.pan !== undefined && typeof ctx.createStereoPanner === 'function') {
    const panner = ctx.createStereoPanner();
    panner.pan.setValueAtTime(Math.max(-1, Math.min(1, options.pan)), start);
    panner.connect(out);
    out = panner;
  }
  if (kind === 'keys') return playKeys(ctx, out, g, options.count ?? 4, start, random);
  if (kind === 'arcade') {
    const lowpass = ctx.createBiquadFilter();
    lowpass.type = 'lowpass';
    lowpass.frequency.setValueAtTime(2600, start);
    lowpass.connect(out);
    let end = start;
    for (let i = 0; i < 3; i++) {
      const freq = ARCADE_NOTES[Math.floor(random() * ARCADE_NOTES.length)] ?? ARCADE_NOTES[0]!;
      end = playTone(ctx, lowpass, { type: 'square', freq, peak: 0.03 * g, attack: 0.003, decay: 0.05 }, start + i * 0.055);
    }
    return end;
  }
  let end = start;
  for (const tone of tonesOf(kind, g)) end = Math.max(end, playTone(ctx, out, tone, start + (tone.offset ?? 0)));
  return end;
}

export type AudioContextConstructor = new () => AudioContext;

/** The page's audio context class, or null where there is no Web Audio. */
export function audioContextClass(): AudioContextConstructor | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as { AudioContext?: AudioContextConstructor; webkitAudioContext?: AudioContextConstructor };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

/**
 * Plays a sound once through a context of its own, which is closed when the sound has
 * ended (browsers allow only a few open contexts).
 */
export function playSoundOnce(kind: SoundKind, gain = 0.6): void {
  const Ctor = audioContextClass();
  if (!Ctor) return;
  const ctx = new Ctor();
  const end = playSound(ctx, kind, { gain });
  const ms = Math.max(0, end - ctx.currentTime) * 1000 + 250;
  setTimeout(() => {
    ctx.close().catch(() => {});
  }, ms);
}

// Reachable from the developer tools and end-to-end tests, like window.tavrinoBridge: lets
// a test render each sound offline and listen to what it really produces.
declare global {
  interface Window {
    tavrinoSound?: { playSound: typeof playSound; kinds: readonly SoundKind[] };
  }
}
if (typeof window !== 'undefined') window.tavrinoSound = { playSound, kinds: SOUND_KINDS };
