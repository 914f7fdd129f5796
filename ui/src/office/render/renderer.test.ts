// The renderer against the real world with a canvas that only records what it is asked to
// do: what is painted once, what is repainted when the building changes, and a few rules
// that show in the calls (the unlit room's shade, the selection ring, hidden people).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { mulberry32 } from '../engine/random';
import { DEFAULT_OPTIONS } from '../types';
import { agent, room, snapshot, T0 } from '../world/testkit';
import { World } from '../world/world';
import { Overlay } from './overlay';
import { calls, cameraAt, installRecordingCanvas, recordingContext } from './recordingCanvas';
import { Renderer, SELECTED_RING, type DrawState } from './renderer';

const camera = cameraAt(1.5);

function state(extra: Partial<DrawState> = {}): DrawState {
  return { selection: null, hoveredId: null, options: { ...DEFAULT_OPTIONS, dayNight: false }, reducedMotion: false, ...extra };
}

function world(agents = ['pilot', 'a', 'b']): World {
  const w = new World({ random: mulberry32(3), now: T0 });
  w.setOptions({ dayNight: false });
  w.applySnapshot(snapshot([room()], agents.map((id) => agent(id, 'working'))), T0);
  return w;
}

let uninstall: () => void;
beforeAll(() => {
  uninstall = installRecordingCanvas();
});
afterAll(() => uninstall());

describe('Renderer', () => {
  it('paints the outside once and each area once, however many frames follow', () => {
    const w = world();
    const r = new Renderer();
    const ctx = recordingContext();
    for (let i = 0; i < 20; i++) {
      w.advance(1 / 60, T0 + i * 16);
      r.draw(ctx, w, camera, state({ now: T0 + i * 16 }));
    }
    const s = r.stats();
    expect(s.baseBuilds).toBe(1);
    expect(s.areaBuilds).toBe(w.areas.length);
    expect(s.furniture.hits).toBeGreaterThan(s.furniture.misses);
  });

  it('repaints the outside and the areas when rooms come and the building grows', () => {
    const w = world();
    const r = new Renderer();
    const ctx = recordingContext();
    r.draw(ctx, w, camera, state());
    const before = r.stats();
    const version = w.building.version;
    w.applySnapshot(snapshot([room(), room('/other', { slot: 2, name: 'BETA' })], [agent('pilot', 'working')]), T0 + 100);
    expect(w.building.version).not.toBe(version);
    r.draw(ctx, w, camera, state());
    const after = r.stats();
    expect(after.baseBuilds).toBe(before.baseBuilds + 1);
    expect(after.areaBuilds).toBeGreaterThan(before.areaBuilds);
    expect(after.areas).toBe(w.areas.length);
  });

  it('darkens a team room whose light is off with the night blue at 0.74 by day', () => {
    const w = world();
    const r = new Renderer();
    const ctx = recordingContext();
    const teamRoom = [...w.rooms.values()][0]!;
    teamRoom.light = 0;
    teamRoom.visibility = 1;
    teamRoom.phase = 'ready';
    calls.length = 0;
    r.draw(ctx, w, camera, state());
    const shade = calls.filter((c) => c.name === 'fillRect' && c.fillStyle === 'rgb(8, 12, 36)');
    expect(shade).toHaveLength(1);
    expect(shade[0]!.alpha).toBeCloseTo(0.74);
  });

  it('puts the selected character on the cyan ring and draws no hidden one', () => {
    const w = world(['pilot']);
    const r = new Renderer();
    const ctx = recordingContext();
    calls.length = 0;
    r.draw(ctx, w, camera, state({ selection: { type: 'agent', id: 'pilot' } }));
    expect(calls.some((c) => c.name === 'fillRect' && c.fillStyle === SELECTED_RING)).toBe(true);

    const hidden = new Renderer();
    for (const c of w.characters.values()) (c as { hidden: boolean }).hidden = true;
    hidden.draw(ctx, w, camera, state());
    expect(hidden.stats().figures.misses).toBe(0);
  });

  it.each([
    // zoom, texts the overlay writes for the rooms
    [1.5, ['Pellora', 'ALPHA'], ['Recepção']],
    [0.75, ['ALPHA', 'Recepção', 'Banheiros', 'Copa', 'Lounge'], ['Pellora']],
  ])('the overlay names the rooms at zoom %d', (zoom, shown, absent) => {
    const w = world();
    calls.length = 0;
    new Overlay().draw(recordingContext(), w, cameraAt(zoom), state({ now: T0 }));
    const texts = calls.filter((c) => c.name === 'fillText').map((c) => c.text);
    for (const t of shown) expect(texts).toContain(t);
    for (const t of absent) expect(texts).not.toContain(t);
  });
});
