// An answer being streamed, cut into Markdown blocks as it grows: a block ends at a blank
// line outside a fenced code block. Blocks that have ended never change again, so the view
// parses each of them once and only the open block again as chunks arrive; the cost of a
// chunk stays that of the open block, however long the answer has grown.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

export class StreamBlocks {
  /** The blocks that ended, each with its closing blank line. */
  private readonly closed: string[] = [];
  /** The text of the open block. */
  private open = '';
  /** Where in `open` the first line not yet looked at starts. */
  private scanned = 0;
  /** The fence that opened the code block we are in ("```", "~~~~", ...), or null. */
  private fence: string | null = null;
  /** Whether the open block has a line that is not blank. */
  private hasContent = false;

  /** Adds a piece of the answer. */
  push(chunk: string): void {
    this.open += chunk;
    for (;;) {
      const end = this.open.indexOf('\n', this.scanned);
      if (end < 0) return;
      const line = this.open.slice(this.scanned, end);
      this.scanned = end + 1;
      const fence = FENCE.exec(line)?.[1];
      if (this.fence !== null) {
        // Only a fence of the same kind and at least as long closes the block.
        if (fence && fence[0] === this.fence[0] && fence.length >= this.fence.length && line.trim() === fence) this.fence = null;
        continue;
      }
      if (fence) {
        this.fence = fence;
        this.hasContent = true;
        continue;
      }
      if (line.trim() === '') {
        if (this.hasContent) {
          this.closed.push(this.open.slice(0, this.scanned));
          this.open = this.open.slice(this.scanned);
          this.scanned = 0;
          this.hasContent = false;
        }
        continue;
      }
      this.hasContent = true;
    }
  }

  /** The blocks that will not change any more. */
  get done(): readonly string[] {
    return this.closed;
  }

  /** The block still growing (possibly empty). */
  get rest(): string {
    return this.open;
  }

  /** Whether nothing has been pushed yet (cheaper than asking for the text). */
  get empty(): boolean {
    return this.closed.length === 0 && this.open === '';
  }

  /** The whole text pushed so far. */
  get text(): string {
    return this.closed.join('') + this.open;
  }
}

/** Cuts a whole text into blocks the way a stream of it would have been cut. */
export function splitBlocks(text: string): { done: readonly string[]; rest: string } {
  const blocks = new StreamBlocks();
  blocks.push(text);
  return { done: blocks.done, rest: blocks.rest };
}
