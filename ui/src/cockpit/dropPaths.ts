// How dropped file paths are typed into a terminal or appended to the squad briefing.

/** Confirms files typed into a terminal. */
export const TERMINAL_DROP_TOAST = 'Arquivo anexado ao terminal!';
/** Confirms files appended to the squad briefing. */
export const BRIEFING_DROP_TOAST = 'Arquivo anexado ao briefing!';

// White space and the characters a shell would read as syntax: a path holding any of them is
// typed in double quotes so that it reaches the agent as one path.
const NEEDS_QUOTES_IN_TERMINAL = /[\s"'\\$()&;*?~<>|]/;
const HAS_WHITE_SPACE = /\s/;

/** One path as typed into a terminal: in double quotes when it holds white space or a shell metacharacter. */
export function quoteForTerminal(path: string): string {
  return NEEDS_QUOTES_IN_TERMINAL.test(path) ? `"${path}"` : path;
}

/** The text sent to a terminal for dropped paths: quoted, joined by spaces, one trailing space. */
export function terminalDropText(paths: readonly string[]): string {
  return `${paths.map(quoteForTerminal).join(' ')} `;
}

/** The briefing after dropping `paths` on it: each quoted when it holds white space, one space between. */
export function appendToBriefing(briefing: string, paths: readonly string[]): string {
  const added = paths.map((p) => (HAS_WHITE_SPACE.test(p) ? `"${p}"` : p)).join(' ');
  if (!added) return briefing;
  return briefing ? `${briefing} ${added}` : added;
}

/** The path of a dropped file where the platform provides one, else its name. */
export function droppedFilePath(file: File): string {
  const withPath = file as File & { path?: unknown };
  return typeof withPath.path === 'string' && withPath.path ? withPath.path : file.name;
}
