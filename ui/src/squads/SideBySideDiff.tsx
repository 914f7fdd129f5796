// The read-only side-by-side diff: the text before and after the change, aligned row by
// row, with line numbers and the changed part of a replaced line marked.
import { useMemo, type ReactNode } from 'react';

import { rebuildSides, type SideRow } from './diffReview';

export interface SideBySideDiffProps {
  /** The diff lines shown (all files, or the selected file's). */
  lines: readonly string[];
  /** The language of the shown text (typescript, rust, ...). */
  language: string;
}

/** The text split into unchanged head, changed middle and unchanged tail, against `other`. */
function changedSpan(text: string, other: string): [string, string, string] {
  let start = 0;
  const max = Math.min(text.length, other.length);
  while (start < max && text[start] === other[start]) start++;
  let end = 0;
  while (end < max - start && text[text.length - 1 - end] === other[other.length - 1 - end]) end++;
  return [text.slice(0, start), text.slice(start, text.length - end), text.slice(text.length - end)];
}

function Cell({ side, row }: { side: 'before' | 'after'; row: SideRow }) {
  const line = row[side];
  const other = row[side === 'before' ? 'after' : 'before'];
  const tone = row.kind === 'same' ? 'same' : side === 'before' ? 'del' : 'add';
  if (!line) {
    return (
      <>
        <span className="sq-sbs-num sq-sbs-filler" />
        <span className="sq-sbs-text sq-sbs-filler" />
      </>
    );
  }
  let text: ReactNode = line.text || ' ';
  if (row.kind === 'change' && other && line.text !== '') {
    const [head, middle, tail] = changedSpan(line.text, other.text);
    if (middle !== '' && middle.length < line.text.length) {
      text = (
        <>
          {head}
          <mark className={`sq-sbs-mark-${tone}`}>{middle}</mark>
          {tail}
        </>
      );
    }
  }
  return (
    <>
      <span className={`sq-sbs-num sq-sbs-${tone}`}>{line.number}</span>
      <span className={`sq-sbs-text sq-sbs-${tone}`}>{text}</span>
    </>
  );
}

export default function SideBySideDiff({ lines, language }: SideBySideDiffProps) {
  const { rows } = useMemo(() => rebuildSides(lines), [lines]);
  return (
    <div className="sq-sbs" data-testid="side-by-side-diff" data-language={language} role="table" aria-readonly="true">
      {rows.map((row, i) => (
        <div className="sq-sbs-row" role="row" key={i}>
          <Cell side="before" row={row} />
          <Cell side="after" row={row} />
        </div>
      ))}
    </div>
  );
}
