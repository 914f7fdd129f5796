import { useSyncExternalStore } from 'react';

import { currentToasts, dismissToast, subscribeToasts, type Toast } from '../common/toast';

const KIND_ICON: Record<Toast['kind'], string> = {
  success: '✓',
  error: '✕',
  neutral: '',
  loading: '',
};

export function Toaster() {
  const toasts = useSyncExternalStore(subscribeToasts, currentToasts);
  return (
    <div className="toaster" role="status" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} className={`toast toast-${t.kind}`} data-testid="toast" data-kind={t.kind} onClick={() => dismissToast(t.id)}>
          {t.kind === 'loading' ? (
            <span className="toast-spinner" aria-hidden="true" />
          ) : (
            (t.icon ?? KIND_ICON[t.kind]) && <span className="toast-icon" aria-hidden="true">{t.icon ?? KIND_ICON[t.kind]}</span>
          )}
          <span className="toast-message">{t.message}</span>
        </div>
      ))}
    </div>
  );
}
