import { describe, expect, it, vi } from 'vitest';

import { MAX_SOCIAL_EVENTS, SocialEventQueue, placeName, type SocialEvent } from './events';

const ev = (i: number) => ({ time: i, icon: '🏆', agent: `a${i}`, text: `venceu b${i} no fliperama`, place: 'Lounge' });

describe('SocialEventQueue', () => {
  it('keeps the last 40 events and hands queued ones out once, oldest first', () => {
    const q = new SocialEventQueue();
    const seen: SocialEvent[] = [];
    q.onSocialEvent((e) => seen.push(e));
    for (let i = 0; i < MAX_SOCIAL_EVENTS + 5; i++) q.push(ev(i));
    expect(q.recent()).toHaveLength(MAX_SOCIAL_EVENTS);
    expect(q.recent()[0]!.time).toBe(5);
    expect(q.deliver()).toBe(MAX_SOCIAL_EVENTS);
    expect(q.deliver()).toBe(0);
    expect(seen.map((e) => e.time)).toEqual(q.recent().map((e) => e.time));
    expect(new Set(seen.map((e) => e.id)).size).toBe(MAX_SOCIAL_EVENTS);
  });

  it('a throwing listener does not stop the others; an unsubscribed one hears nothing', () => {
    const q = new SocialEventQueue();
    const heard: string[] = [];
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    q.onSocialEvent(() => {
      throw new Error('boom');
    });
    const off = q.onSocialEvent(() => heard.push('gone'));
    q.onSocialEvent((e) => heard.push(e.text));
    off();
    q.push(ev(1));
    q.deliver();
    expect(heard).toEqual(['venceu b1 no fliperama']);
    expect(logged).toHaveBeenCalledTimes(1);
    logged.mockRestore();
  });
});

describe('placeName', () => {
  const rooms = (id: string) => (id === 'room-1' ? 'Time Azul' : undefined);
  it.each([
    ['core:lounge', 'Lounge'],
    ['core:copa', 'Copa'],
    ['core:recepcao', 'Recepção'],
    ['core:banheiros', 'Banheiros'],
    ['room-1', 'Time Azul'],
    ['core:corredor', 'Escritório'],
    [undefined, 'Escritório'],
  ])('%s → %s', (area, name) => {
    expect(placeName(area, rooms)).toBe(name);
  });
});
