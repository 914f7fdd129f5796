// The quality gate between two phases of a squad run: the phase's diff, file by file, in a
// unified or a side-by-side view, and the reviewer's choice to go on, to go on without
// further reviews, or to cancel the run.
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';

import { trapTab } from '../dialogs/focus';
import { diffLines, languageOf, languagePath, rebuildSides, splitDiffFiles, tableRows, unifiedKind, type TableCell } from './diffReview';
import type { SquadReview } from './squadFlow';
import './squads.css';

// The diff editor is the editor component's diff mode, fetched with it on first use.
const MonacoDiff = lazy(() => import('../diff/MonacoDiff'));

export interface DiffReviewDialogProps {
  open: boolean;
  /** What the squad flow says finished, e.g. "Fase 2 (Desenvolvedor Backend)". */
  title: string;
  diff: string;
  onApprove: () => void;
  /** Shown as "Aprovar Tudo (Autônomo)" only when given. */
  onApproveAll?: () => void;
  onAbort: () => void;
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

function TableSide({ cell }: { cell: TableCell }) {
  return <td className={`sq-table-${cell.kind}`}>{cell.text}</td>;
}

export function DiffReviewDialog({ open, title, diff, onApprove, onApproveAll, onAbort }: DiffReviewDialogProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<'unified' | 'split'>('unified');
  const [splitMode, setSplitMode] = useState<'editor' | 'table'>('editor');
  const [selected, setSelected] = useState<number | null>(null);
  const [reviewed, setReviewed] = useState<ReadonlySet<number>>(new Set());

  // A new diff or title is a new review: nothing selected, nothing marked yet.
  const [shown, setShown] = useState({ diff, title });
  if (shown.diff !== diff || shown.title !== title) {
    setShown({ diff, title });
    setSelected(null);
    setReviewed(new Set());
  }

  const files = useMemo(() => splitDiffFiles(diff), [diff]);
  const allLines = useMemo(() => diffLines(diff), [diff]);
  const file = selected === null ? null : (files[selected] ?? null);
  const lines = file ? file.lines : allLines;
  const blank = diff.trim() === '';
  const sides = useMemo(() => (view === 'split' && splitMode === 'editor' ? rebuildSides(lines) : null), [view, splitMode, lines]);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => dialogRef.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus(), 50);
    return () => clearTimeout(timer);
  }, [open]);

  // Escape cancels the run wherever the focus is, like the dialog's own cancel button.
  const abortRef = useRef(onAbort);
  abortRef.current = onAbort;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      abortRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  if (!open) return null;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Tab' && dialogRef.current) trapTab(e, dialogRef.current);
  };

  const toggleReviewed = (i: number) =>
    setReviewed((marks) => {
      const next = new Set(marks);
      if (next.has(i)) next.delete(i);
      else next.add(i);
      return next;
    });

  return (
    <div className="overlay-backdrop sq-backdrop">
      <div
        ref={dialogRef}
        className="overlay sq-review"
        role="dialog"
        aria-modal="true"
        aria-label="Quality Gate: Revisão de Alterações"
        data-testid="diff-review"
        onKeyDown={onKeyDown}
      >
        <div className="overlay-head sq-review-head">
          <div className="sq-review-titles">
            <h2>Quality Gate: Revisão de Alterações</h2>
            <div className="sq-review-sub">
              Agente finalizado: <span className="sq-review-phase" data-testid="diff-review-title">{title}</span>
            </div>
          </div>
          <div className="sq-review-tools">
            {files.length > 0 && (
              <span className="sq-review-count" data-testid="diff-review-count">
                {reviewed.size}/{files.length} revisados
              </span>
            )}
            <div className="sq-segmented" role="group">
              <button
                type="button"
                className={view === 'unified' ? 'active' : ''}
                title="Visão unificada"
                aria-pressed={view === 'unified'}
                onClick={() => setView('unified')}
              >
                Unificado
              </button>
              <button
                type="button"
                className={view === 'split' ? 'active' : ''}
                title="Visão lado a lado"
                aria-pressed={view === 'split'}
                onClick={() => setView('split')}
              >
                Lado a Lado
              </button>
            </div>
            <span className="sq-badge sq-badge-wait">Aguardando Aprovação</span>
          </div>
        </div>

        {files.length > 1 && (
          <div className="sq-review-files" data-testid="diff-review-files">
            <span className="sq-review-files-label">Arquivos:</span>
            <button
              type="button"
              className={`sq-chip${selected === null ? ' active' : ''}`}
              onClick={() => setSelected(null)}
            >
              Todos ({files.length})
            </button>
            {files.map((f, i) => (
              <span key={i} className={`sq-chip sq-file-chip${selected === i ? ' active' : ''}${reviewed.has(i) ? ' reviewed' : ''}`} data-testid="diff-file-chip">
                <button
                  type="button"
                  className="sq-chip-check"
                  title={reviewed.has(i) ? 'Desmarcar como revisado' : 'Marcar como revisado'}
                  aria-pressed={reviewed.has(i)}
                  onClick={() => toggleReviewed(i)}
                >
                  {reviewed.has(i) ? '✓' : ''}
                </button>
                <button type="button" className="sq-chip-path" onClick={() => setSelected(i)}>
                  {f.path}
                </button>
                {f.additions > 0 && <span className="sq-add">+{f.additions}</span>}
                {f.deletions > 0 && <span className="sq-del">-{f.deletions}</span>}
              </span>
            ))}
          </div>
        )}

        <div className="sq-review-body">
          {blank ? (
            <div className="sq-review-empty">Nenhuma alteração de arquivo detectada neste commit.</div>
          ) : view === 'unified' ? (
            <pre className="sq-unified" data-testid="diff-unified">
              {lines.map((line, i) => (
                <span key={i} className={`sq-line-${unifiedKind(line)}`}>
                  {line}
                  {'\n'}
                </span>
              ))}
            </pre>
          ) : (
            <div className="sq-split">
              <div className="sq-split-bar">
                <button
                  type="button"
                  className="btn sq-split-switch"
                  title="Alternar entre Monaco Diff Editor e Tabela Simples"
                  onClick={() => setSplitMode((m) => (m === 'editor' ? 'table' : 'editor'))}
                >
                  {splitMode === 'editor' ? 'Tabela Simples' : 'Monaco Diff'}
                </button>
              </div>
              <div className="sq-split-head">
                <span className="sq-split-side sq-del">Antes / Removido</span>
                <span className="sq-split-side sq-add">Depois / Adicionado</span>
              </div>
              {splitMode === 'editor' ? (
                <Suspense fallback={<div className="sq-review-loading">Carregando Monaco Diff Editor...</div>}>
                  {sides && (
                    <MonacoDiff
                      before={sides.before}
                      after={sides.after}
                      language={languageOf(languagePath(files, file ? file.path : null))}
                    />
                  )}
                </Suspense>
              ) : (
                <div className="sq-table-wrap">
                  <table className="sq-table" data-testid="diff-table">
                    <tbody>
                      {tableRows(lines).map((row, i) => (
                        <tr key={i}>
                          <TableSide cell={row.left} />
                          <TableSide cell={row.right} />
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </div>
              )}
            </div>
          )}
        </div>

        <div className="overlay-actions sq-review-foot">
          <span className="sq-review-hint">
            Aprove para avançar para o próximo agente ou aprove tudo para finalizar autonomamente.
          </span>
          <button type="button" className="btn btn-danger" onClick={onAbort}>
            Cancelar Pipeline
          </button>
          <button type="button" className="btn btn-primary" onClick={onApprove}>
            Aprovar &amp; Continuar
          </button>
          {onApproveAll && (
            <button
              type="button"
              className="btn btn-accent"
              title="Aprova esta etapa e todas as próximas automaticamente"
              onClick={onApproveAll}
            >
              Aprovar Tudo (Autônomo)
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

/** The dialog for the review state the squad flow publishes (null: closed). */
export function SquadReviewDialog({ review }: { review: SquadReview | null }) {
  return (
    <DiffReviewDialog
      open={review !== null}
      title={review?.title ?? ''}
      diff={review?.diff ?? ''}
      onApprove={() => review?.approve()}
      onApproveAll={() => review?.approveAll()}
      onAbort={() => review?.abort()}
    />
  );
}
