import type { ReactNode } from 'react';

/** A dialog over the whole window; a click on the dimmed backdrop closes it. */
export function Overlay({
  children,
  onClose,
  className = '',
  label,
  testId,
}: {
  children: ReactNode;
  onClose: () => void;
  className?: string;
  label: string;
  testId?: string;
}) {
  return (
    <div className="overlay-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={`overlay ${className}`} role="dialog" aria-modal="true" aria-label={label} data-testid={testId}>
        {children}
      </div>
    </div>
  );
}
