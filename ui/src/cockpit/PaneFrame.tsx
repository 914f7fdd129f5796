import type { ReactNode } from 'react';

import { Icon } from '../common/icons';

export interface PaneFrameProps {
  /** Left part of the header: status dot, name, id, state chip. */
  title: ReactNode;
  /** Right part of the header: the pane's buttons. */
  controls: ReactNode;
  children: ReactNode;
  testId?: string;
  className?: string;
}

/** The frame every pane shares: a one-line header above a body that fills the cell. */
export function PaneFrame({ title, controls, children, testId, className }: PaneFrameProps) {
  return (
    <section className={`ck-pane ${className ?? ''}`} data-testid={testId}>
      <header className="ck-pane-header">
        <div className="ck-pane-title">{title}</div>
        <div className="ck-pane-controls">{controls}</div>
      </header>
      <div className="ck-pane-body">{children}</div>
    </section>
  );
}

export interface MaximiseButtonProps {
  maximised: boolean;
  onToggle: () => void;
}

export function MaximiseButton({ maximised, onToggle }: MaximiseButtonProps) {
  return (
    <button type="button" className="ck-icon-button" title={maximised ? 'Restaurar' : 'Maximizar'} onClick={onToggle}>
      <Icon name={maximised ? 'restore' : 'maximise'} />
    </button>
  );
}
