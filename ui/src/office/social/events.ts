// Finished matches and other social results, for whoever listens (the panel's feed). The
// social life queues them while the world advances; the engine hands them out once a frame.
// Only the latest few are kept: the office runs all day and nobody scrolls back that far.

import { Listeners } from '../engine/listeners';

export interface SocialEvent {
  /** A running number, unique for the queue's lifetime. */
  id: number;
  /** World clock, ms. */
  time: number;
  icon: string;
  /** The character it is about (its id). */
  agent: string;
  text: string;
  /** "Lounge", "Copa", "Recepção", "Banheiros", a team room's name or "Escritório". */
  place: string;
}

export type SocialEventListener = (event: SocialEvent) => void;

export const MAX_SOCIAL_EVENTS = 40;

const SHARED_PLACES: Readonly<Record<string, string>> = {
  'core:lounge': 'Lounge',
  'core:copa': 'Copa',
  'core:recepcao': 'Recepção',
  'core:banheiros': 'Banheiros',
};

/** The place name of an area: a shared room's own name, a team room's name, else "Escritório". */
export function placeName(areaId: string | undefined, roomName: (id: string) => string | undefined): string {
  if (!areaId) return 'Escritório';
  return SHARED_PLACES[areaId] ?? roomName(areaId) ?? 'Escritório';
}

export class SocialEventQueue {
  private readonly recentEvents: SocialEvent[] = [];
  private readonly pending: SocialEvent[] = [];
  private readonly listeners = new Listeners<SocialEvent>('[mundo] erro em onSocialEvent:');
  private nextId = 1;

  /** Queues an event; listeners hear of it at the next `deliver`. */
  push(event: Omit<SocialEvent, 'id'>): SocialEvent {
    const e: SocialEvent = { ...event, id: this.nextId++ };
    this.recentEvents.push(e);
    if (this.recentEvents.length > MAX_SOCIAL_EVENTS) this.recentEvents.shift();
    this.pending.push(e);
    if (this.pending.length > MAX_SOCIAL_EVENTS) this.pending.shift();
    return e;
  }

  /** Hands the queued events to every listener, oldest first; a failing listener spoils nothing. */
  deliver(): number {
    if (this.pending.length === 0) return 0;
    const batch = this.pending.splice(0);
    for (const e of batch) {
      this.listeners.emit(e);
    }
    return batch.length;
  }

  onSocialEvent(listener: SocialEventListener): () => void {
    return this.listeners.add(listener);
  }

  /** The latest events, oldest first. */
  recent(): readonly SocialEvent[] {
    return this.recentEvents;
  }

  /** Forgets queued events and listeners (the engine going away). */
  clear(): void {
    this.recentEvents.length = 0;
    this.pending.length = 0;
    this.listeners.clear();
  }
}
