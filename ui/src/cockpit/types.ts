// What the cockpit's components share with their owner.

/** Shows a toast; the shell owns the toasts, the cockpit only says what to show. */
export type { NoticeKind as ToastKind, ToastByKind as CockpitToast } from '../common/toast';

/** An agent of the application state's `agents` list, as the shell keeps it. */
export interface CockpitAgent {
  id: string;
  role: string;
  folder: string;
  /** `working`, `done` or `failed`. */
  status: string;
}
