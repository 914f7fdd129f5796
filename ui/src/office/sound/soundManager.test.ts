import { describe, expect, it } from 'vitest';

import type { SoundKind } from '../../common/sound';
import { SoundManager, SoundScheduler, type SchedulerSettings } from './soundManager';

const ON: SchedulerSettings = { enabled: true, volume: 1, channels: { alerts: true, keys: true, elevator: true, social: true } };

/** Plays `requests` ([ms, kind]) through one scheduler and lists which were admitted. */
function run(requests: Array<[number, SoundKind]>, settings = ON, hidden = false): boolean[] {
  let t = 0;
  const scheduler = new SoundScheduler(() => t);
  return requests.map(([at, kind]) => {
    t = at;
    return scheduler.admit(kind, 1, settings, hidden) !== null;
  });
}

describe('SoundScheduler: gaps', () => {
  it.each([
    ['keys inside their 600 ms', [[0, 'keys'], [599, 'keys'], [600, 'keys']], [true, false, true]],
    ['the elevator inside 1500 ms', [[0, 'elevator'], [1400, 'elevator'], [1500, 'elevator']], [true, false, true]],
    ['the chime and the pop keep their own gaps', [[0, 'chime'], [10, 'pop'], [1000, 'chime'], [1210, 'pop']], [true, true, false, true]],
    ['ping-pong and table share one rally', [[0, 'pingpong'], [150, 'table'], [200, 'table'], [399, 'pingpong']], [true, false, true, false]],
    ['the arcade inside 450 ms', [[0, 'arcade'], [449, 'arcade'], [450, 'arcade']], [true, false, true]],
    ['different channels do not wait for each other', [[0, 'keys'], [1, 'elevator'], [2, 'arcade']], [true, true, true]],
  ] as const)('%s', (_, requests, admitted) => {
    expect(run(requests.map(([t, k]) => [t, k]))).toEqual(admitted);
  });
});

describe('SoundScheduler: at most 7 a second', () => {
  // Ping-pong every 200 ms and the arcade every 450 ms would be 8 in the first second.
  const busy: Array<[number, SoundKind]> = [
    [0, 'pingpong'], [0, 'arcade'], [0, 'keys'], [0, 'elevator'], [200, 'table'], [400, 'pingpong'],
    [450, 'arcade'], [600, 'table'], [610, 'keys'], [800, 'pingpong'], [1000, 'table'],
  ];

  it('refuses the eighth inside a rolling second and admits again once the first has aged out', () => {
    expect(run(busy)).toEqual([true, true, true, true, true, true, true, false, false, false, true]);
  });

  it('lets the chime through the cap and does not count it', () => {
    const withChime: Array<[number, SoundKind]> = [[0, 'chime'], ...busy.slice(0, 7), [700, 'chime']];
    expect(run(withChime)).toEqual([true, true, true, true, true, true, true, true, false]);
    expect(run([...busy.slice(0, 7), [650, 'chime']])).toEqual([true, true, true, true, true, true, true, true]);
  });
});

describe('SoundScheduler: settings', () => {
  it.each([
    ['disabled', { ...ON, enabled: false }, false, 'keys', false],
    ['volume 0', { ...ON, volume: 0 }, false, 'keys', false],
    ['its channel off', { ...ON, channels: { ...ON.channels, social: false } }, false, 'table', false],
    ['another channel off', { ...ON, channels: { ...ON.channels, social: false } }, false, 'keys', true],
    ['hidden page, keys', ON, true, 'keys', false],
    ['hidden page, chime', ON, true, 'chime', true],
    ['hidden page, pop', ON, true, 'pop', false],
  ] as const)('%s', (_, settings, hidden, kind, admitted) => {
    expect(new SoundScheduler(() => 0).admit(kind, 1, settings, hidden) !== null).toBe(admitted);
  });

  it.each([
    ['volume squared times the gain', 0.5, 0.4, 0.1],
    ['clamped to 1', 1, 3, 1],
    ['just loud enough', 0.05, 0.2, 0.0005],
    ['too quiet is skipped', 0.05, 0.19, null],
  ])('gain: %s', (_, volume, gain, expected) => {
    const got = new SoundScheduler(() => 0).admit('keys', gain, { ...ON, volume }, false);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected, 12);
  });

  it('does not spend the gap on a skipped sound', () => {
    const scheduler = new SoundScheduler(() => 0);
    expect(scheduler.admit('keys', 0.0001, ON, false)).toBeNull();
    expect(scheduler.admit('keys', 1, ON, false)).toBe(1);
  });
});

describe('SoundManager without audio', () => {
  it('does nothing when the platform has no audio context', () => {
    const sounds = new SoundManager({ contextClass: null, now: () => 0, isHidden: () => false });
    sounds.setEnabled(true);
    sounds.unlock();
    expect(sounds.play('keys', { gain: 1 })).toBe(false);
  });
});

/** Just enough of an audio context to record what the synthesiser schedules. */
class FakeContext {
  static last: FakeContext | null = null;
  currentTime = 5;
  sampleRate = 8000;
  state: 'suspended' | 'running' | 'closed' = 'suspended';
  destination = { name: 'destination' };
  starts: number[] = [];
  peaks: number[] = [];
  compressor: object | null = null;
  connections: Array<[unknown, unknown]> = [];

  constructor() {
    FakeContext.last = this;
  }
  private param(onRamp?: (v: number) => void) {
    return {
      value: 0,
      setValueAtTime: () => {},
      exponentialRampToValueAtTime: (v: number) => onRamp?.(v),
    };
  }
  private node<T extends object>(extra: T) {
    const self = { connect: (to: unknown) => void this.connections.push([self, to]), ...extra };
    return self;
  }
  createDynamicsCompressor() {
    const c = this.node({ threshold: { value: 0 }, knee: { value: 0 }, ratio: { value: 0 } });
    this.compressor = c;
    return c;
  }
  createOscillator() {
    return this.node({ type: 'sine', frequency: this.param(), start: (t: number) => void this.starts.push(t), stop: () => {} });
  }
  createGain() {
    let first = true;
    return this.node({
      gain: this.param((v) => {
        if (first) this.peaks.push(v);
        first = false;
      }),
    });
  }
  resume() {
    this.state = 'running';
    return Promise.resolve();
  }
  close() {
    this.state = 'closed';
    return Promise.resolve();
  }
}

describe('SoundManager', () => {
  const make = () =>
    new SoundManager({ contextClass: FakeContext as unknown as new () => AudioContext, now: () => 0, isHidden: () => false });

  it('plays nothing before a gesture has unlocked audio', () => {
    const sounds = make();
    sounds.setEnabled(true);
    FakeContext.last = null;
    expect(sounds.play('elevator')).toBe(false);
    expect(FakeContext.last).toBeNull();
  });

  it('plays through the compressor, 10 ms after the request, at volume squared times the gain', () => {
    const sounds = make();
    sounds.setEnabled(true);
    sounds.setVolume(0.5);
    sounds.unlock();
    const ctx = FakeContext.last!;
    expect(ctx.state).toBe('running');
    expect(ctx.compressor).toMatchObject({ threshold: { value: -18 }, knee: { value: 12 }, ratio: { value: 6 } });
    expect(ctx.connections).toContainEqual([ctx.compressor, ctx.destination]);
    expect(sounds.play('elevator', { gain: 0.4 })).toBe(true);
    expect(ctx.starts).toEqual([5.01, 5.01, 5.01]);
    // The elevator's first tone peaks at 0.11 of its gain: 0.11 × 0.5² × 0.4.
    expect(ctx.peaks[0]).toBeCloseTo(0.011, 9);
    // Its tones go into the compressor, not straight out.
    expect(ctx.connections.some(([, to]) => to === ctx.compressor)).toBe(true);
  });
});
