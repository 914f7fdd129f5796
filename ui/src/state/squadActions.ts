// What the cockpit (and the header's "Parar Squad") may ask of the squad flow. The main view
// owns one set for the whole window and hands it to every cockpit.

/** The phase a running deploy is in, for the Deploy button. */
export interface SquadProgress {
  /** Phase index, from 1. */
  current: number;
  total: number;
  /** The roles of the current phase. */
  roles: readonly string[];
}

export interface SquadActions {
  /**
   * Runs a squad: without arguments the selected `squad` and `briefing` of the application
   * state; the pilot's dispatch requests pass their own.
   */
  deploy: (squad?: string, briefing?: string) => void | Promise<void>;
  /** "Parar Squad": stops the running squad. */
  abort: () => void | Promise<void>;
  /** "?": the guide to the squads and their roles. */
  openGuide: () => void;
  /** Published by a running deploy; null outside a run or before its first phase. */
  progress: SquadProgress | null;
  /** True from a deploy's start until its run has completely ended (abort included). */
  isRunning: () => boolean;
}
