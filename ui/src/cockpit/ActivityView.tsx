import { memo, useEffect, useRef, useState } from 'react';

import { partitionActivities, type ActivityItem, type ActivityStatus, type ActivityType } from './activity';

const ICONS: Record<ActivityType, string> = {
  bash: '❯',
  write: '✎',
  edit: '✎',
  read: '📄',
  search: '🔍',
  success: '✔',
  error: '✖',
  tavrino: '⎇',
  info: '⏳',
  text: '💬',
};

const CHIP_TEXT: Record<ActivityStatus, string> = {
  done: 'concluído',
  error: 'falha',
  running: 'executando',
};

interface CardProps {
  item: ActivityItem;
}

// Cards are compared by what they show, so a re-parse that yields the same item leaves its
// card alone.
const ActivityCard = memo(
  function ActivityCard({ item }: CardProps) {
    return (
      <article className={`ck-card ck-card-${item.type}`} data-type={item.type} data-status={item.status ?? ''}>
        <div className="ck-card-head">
          <span className="ck-card-icon" aria-hidden="true">
            {ICONS[item.type]}
          </span>
          <span className="ck-card-title">{item.title}</span>
          {item.status && <span className={`ck-status-chip ck-status-${item.status}`}>{CHIP_TEXT[item.status]}</span>}
        </div>
        {item.detail && <pre className="ck-card-detail">{item.detail}</pre>}
      </article>
    );
  },
  (a, b) =>
    a.item.type === b.item.type &&
    a.item.title === b.item.title &&
    a.item.detail === b.item.detail &&
    a.item.status === b.item.status,
);

/** Cards drawn at first; each "show earlier" adds as many again. */
export const ACTIVITY_PAGE = 100;

export interface ActivityViewProps {
  /** The parsed items, already filtered. */
  items: readonly ActivityItem[];
  /** Characters cut from the front of the parsed text so far; with each item's offset it keys the cards. */
  cut: number;
  /** Scroll smoothly to the end whenever the items change. */
  autoScroll: boolean;
}

/** The friendly view of a task: the system's operations apart, then one card per activity. */
export function ActivityView({ items, cut, autoScroll }: ActivityViewProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [limit, setLimit] = useState(ACTIVITY_PAGE);
  const { operations, activities } = partitionActivities(items);
  // Only the newest cards are drawn: a fast agent replaces most of the kept text within one
  // batch, and drawing thousands of cards five times a second would freeze the window.
  const hidden = Math.max(0, activities.length - limit);
  const drawn = hidden > 0 ? activities.slice(hidden) : activities;

  useEffect(() => {
    const el = scrollRef.current;
    if (autoScroll && el) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [items, autoScroll]);

  return (
    <div className="ck-activity" ref={scrollRef} data-testid="activity-view">
      {items.length === 0 ? (
        <div className="ck-placeholder">Aguardando atividades do agente...</div>
      ) : (
        <>
          {operations.length > 0 && (
            <details className="ck-operations" data-testid="operations">
              <summary>
                <span>Operações Tavrino ({operations.length})</span>
                <span className="ck-operations-label">worktree / git</span>
              </summary>
              <ul>
                {operations.map((op) => (
                  <li key={cut + op.start} className={op.status === 'error' ? 'ck-red' : ''}>
                    {op.title}
                  </li>
                ))}
              </ul>
            </details>
          )}
          {hidden > 0 && (
            <button type="button" className="ck-button ck-earlier" onClick={() => setLimit((n) => n + ACTIVITY_PAGE)}>
              Mostrar atividades anteriores ({hidden})
            </button>
          )}
          {drawn.map((item) => (
            <ActivityCard key={cut + item.start} item={item} />
          ))}
        </>
      )}
    </div>
  );
}
