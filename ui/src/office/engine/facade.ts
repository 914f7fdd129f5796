// What the office view (and the test hook) may ask of the engine.

import type { EngineOptions, Selection, SoundCue } from '../types';
import type { OfficeStore } from './store';

export interface OfficeEngine {
  /** Selects an agent or a room (or nothing); with `focus` the camera flies to it. */
  select(target: Selection, options?: { focus?: boolean }): void;
  getSelection(): Selection;
  /** Selection changes; returns the unsubscribe action. */
  onSelect(listener: (s: Selection) => void): () => void;
  /** The hovered character changes (null: nobody). */
  onHover(listener: (id: string | null) => void): () => void;
  /** Flies to the character; with `follow` the camera keeps following it. */
  focusAgent(id: string, options?: { follow?: boolean }): void;
  /** Fits the room into the view. */
  focusRoom(id: string): void;
  /** Shows the whole building. */
  overview(): void;
  /** Zooms in or out by a factor, snapped to the zoom levels. */
  zoomBy(factor: number): void;
  getOptions(): EngineOptions;
  setOptions(patch: Partial<EngineOptions>): void;
  /** Screen margins covered by panels, in CSS pixels. */
  setViewInsets(top: number, right: number, bottom: number, left: number): void;
  /** On-screen position of a character's head, or null when it is not in the office. */
  screenPositionOf(id: string): { x: number; y: number } | null;
  /** Personality, coins and social info of a character. */
  social(id: string): unknown;
  onSocialEvent(listener: (e: unknown) => void): () => void;
  onSound(listener: (cue: SoundCue) => void): () => void;
  /** Whether the office is the visible tab: keys and sounds are off while it is not. */
  setActive(active: boolean): void;
  /** Restarts the drawing loop if it sleeps. */
  wakeUp(): void;
  /** Stops everything and releases every listener. */
  destroy(): void;
}

export type CreateEngine = (canvas: HTMLCanvasElement, store: OfficeStore) => OfficeEngine;
