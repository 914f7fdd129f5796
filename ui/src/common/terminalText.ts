// Terminal output as text a person reads outside a terminal: in a file, a summary, a card.

// CSI sequences (colours, cursor moves), OSC sequences (titles, links; ended by BEL or
// ESC \) and the two-byte escapes (ESC followed by one character, such as a character-set
// choice). None of them is text.
const ESCAPES = /\u001b\[[0-9;?:<=>]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)|\u001b[ -/]*[0-~]/g;
// Every other control character but tab and line feed.
const CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f]/g;

/** The text with every escape sequence removed; everything else as it was. */
export function stripEscapes(text: string): string {
  return text.replace(ESCAPES, '');
}

/**
 * What a terminal would show of `text`, as plain lines: escape sequences removed, CR LF
 * read as a line end, a carriage return inside a line (a progress bar redrawing itself)
 * keeping only what was written after it, and no other control characters.
 */
export function plainTerminalText(text: string): string {
  return stripEscapes(text)
    .replace(/\r+\n/g, '\n')
    .split('\n')
    .map((line) => {
      const lastReturn = line.lastIndexOf('\r', line.length - 2);
      const shown = lastReturn >= 0 ? line.slice(lastReturn + 1) : line;
      return shown.replace(CONTROLS, '');
    })
    .join('\n');
}
