// The start-up calls are issued in a fixed order (effort, saved state, header, sidebar,
// views) although they come from components whose effects React runs child first. Each
// component hands its first calls to this queue; once the first render's effects have
// all run, the queue issues them in their stage order. Later calls go out at once.

export enum StartupStage {
  Effort = 1,
  MainView = 2,
  Header = 3,
  Sidebar = 4,
  Views = 5,
}

interface Entry {
  stage: StartupStage;
  seq: number;
  run: () => void;
}

let queue: Entry[] = [];
let flushed = false;
let scheduled = false;
let seq = 0;

function flush(): void {
  flushed = true;
  const entries = queue.sort((a, b) => a.stage - b.stage || a.seq - b.seq);
  queue = [];
  for (const e of entries) {
    try {
      e.run();
    } catch (err) {
      console.error('start-up step failed', err);
    }
  }
}

/** Runs `run` in its stage's turn during start-up, or at once after start-up. */
export function atStartup(stage: StartupStage, run: () => void): void {
  if (flushed) {
    run();
    return;
  }
  queue.push({ stage, seq: seq++, run });
  if (!scheduled) {
    scheduled = true;
    // Passive effects of one commit run back to back, so this runs after all of them.
    queueMicrotask(flush);
  }
}
