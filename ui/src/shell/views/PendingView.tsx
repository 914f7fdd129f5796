import type { ReactNode } from 'react';

/**
 * The frame of a view whose content is not part of this build yet: its title, what it
 * will hold, and whatever real state the shell already has for it.
 */
export function PendingView({ icon, title, purpose, children, testId }: { icon: ReactNode; title: string; purpose: string; children?: ReactNode; testId?: string }) {
  return (
    <section className="pending-view" data-testid={testId}>
      <div className="pending-card">
        <div className="pending-icon">{icon}</div>
        <h2>{title}</h2>
        <p className="pending-purpose">{purpose}</p>
        <p className="pending-note">Esta visão ainda não está disponível nesta versão do Tavrino ADE.</p>
        {children}
      </div>
    </section>
  );
}
