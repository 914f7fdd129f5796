// What the social life may do with the office's people: check who is free to join in, read
// personalities and bonds, keep someone in a gathering, make them act, speak and emote, and
// send them back once it is over.

import type { Actor } from '../world/actor';
import type { HeadIcon, HeldItem, Pose } from '../world/types';
import type { World } from '../world/world';
import { bondBetween, personalityOf } from './personality';
import type { BondKind, Personality } from './types';

/** Only an idle stay between outings is running or queued (and what notes the next outing). */
function lingering(a: Actor): boolean {
  if (a.step?.k !== 'act' || !a.step.linger || a.at === null) return false;
  return a.queue.every((s) => s.k === 'do' || (s.k === 'act' && s.linger === true));
}

export const SPEECH_MS = 2600;
export const EMOTE_MS = 1300;

export class CharacterOps {
  constructor(private readonly world: World) {}

  private get(id: string): Actor | undefined {
    return this.world.actor(id);
  }

  /**
   * Free to join in: present, idle, not in a gathering, not reacting and with nothing to answer
   * for, and resting: at its home seat with nothing planned, or idling between outings (sitting
   * about the lounge or standing at a spot after one, or waiting there for the next). Idle people
   * at their desks set off on an outing at once, so the home seat alone would leave only sleepers
   * to invite and nobody would ever meet.
   */
  canTakePart(id: string): boolean {
    const a = this.get(id);
    if (!a || a.removed || a.leaving || a.arriving || a.view.hidden) return false;
    if (a.gathering !== null || a.mode !== 'idle' || a.view.info.waitingFor) return false;
    if (this.world.now < a.reactUntil) return false;
    if (a.step === null && a.queue.length === 0) return true;
    return lingering(a);
  }

  personality(id: string): Personality | undefined {
    const a = this.get(id);
    return a ? personalityOf(a.view.seed) : undefined;
  }

  bond(idA: string, idB: string): BondKind | null {
    const a = this.get(idA);
    const b = this.get(idB);
    return a && b && a !== b ? bondBetween(a.view.seed, b.view.seed) : null;
  }

  /** Queues a stay in a gathering: the character holds its pose until released or `maxMs` passed. */
  gather(id: string, gathering: number, maxMs: number, pose: Pose | null = null, held: HeldItem = 'none'): boolean {
    const a = this.get(id);
    if (!a || a.removed || a.leaving) return false;
    a.gathering = gathering;
    this.world.push(a, { k: 'gather', gathering, pose, held, max: maxMs, t: 0, released: false });
    return true;
  }

  /** Lets the character's gathering step end (it then goes on with its plan). */
  release(id: string): void {
    const a = this.get(id);
    if (!a) return;
    if (a.step?.k === 'gather') a.step.released = true;
    for (const s of a.queue) if (s.k === 'gather') s.released = true;
    a.gathering = null;
  }

  restPose(id: string): { readonly pose: Pose; readonly held: HeldItem } | undefined {
    const a = this.get(id);
    return a ? this.world.restPose(a) : undefined;
  }

  /** Back from an activity: a lounge seat for an idle character, its desk otherwise. */
  returnHome(id: string): void {
    const a = this.get(id);
    if (a && !a.removed && !a.leaving) this.world.returnHome(a);
  }

  /** A temporary pose (with a held item and optionally an icon) over whatever the plan does. */
  act(id: string, pose: Pose, held: HeldItem, durMs: number, icon?: HeadIcon): void {
    const a = this.get(id);
    if (!a) return;
    const now = this.world.now;
    a.reactUntil = now + durMs;
    a.reactPose = pose;
    a.reactHeld = held;
    if (icon) {
      a.view.icon = icon;
      a.iconUntil = now + durMs;
    }
  }

  say(id: string, text: string, durMs = SPEECH_MS): void {
    const a = this.get(id);
    if (!a) return;
    a.view.speech = { text, until: this.world.now + durMs };
    a.view.chat = undefined;
  }

  /** A short chat emoji, unless the character is speaking; false when it was not shown. */
  emote(id: string, emoji: string): boolean {
    const a = this.get(id);
    if (!a) return false;
    const now = this.world.now;
    if (a.view.speech && now < a.view.speech.until) return false;
    a.view.chat = { emoji, until: now + EMOTE_MS };
    this.world.emitChat(a, emoji);
    return true;
  }
}
