// Turns a task's rendered terminal text into the list of activities the friendly view
// shows: tool calls with their results, outcomes, the system's own operations and the
// agent's prose in between.

export type ActivityType =
  | 'bash'
  | 'write'
  | 'edit'
  | 'read'
  | 'search'
  | 'success'
  | 'error'
  | 'tavrino'
  | 'info'
  | 'text';

export type ActivityStatus = 'running' | 'done' | 'error';

export interface ActivityItem {
  /** `act-<n>` or `text-<n>`, n being the number of items before it. */
  id: string;
  type: ActivityType;
  title: string;
  detail?: string;
  status?: ActivityStatus;
  /**
   * Offset in the parsed text of the line the item starts on. Added to the number of
   * characters already cut from the front of the text, it names the item across re-parses,
   * so the view can keep the cards that did not change.
   */
  start: number;
}

const ANSI_SEQUENCE = /\x1b\[[0-9;]*[A-Za-z]/g;

// Tool headers that open a new current item, in the order they are tried.
const TOOL_MARKERS: ReadonlyArray<{ marker: string; type: ActivityType; label: string }> = [
  { marker: '● Write', type: 'write', label: 'Escrever' },
  { marker: '● Edit', type: 'edit', label: 'Editar' },
  { marker: '● Read', type: 'read', label: 'Ler' },
  { marker: '● Grep', type: 'search', label: 'Buscar:' },
  { marker: '● Glob', type: 'search', label: 'Buscar:' },
];

function withDetailLine(detail: string | undefined, line: string): string {
  return detail ? `${detail}\n${line}` : line;
}

/**
 * Parses the accumulated text of a task pane. Escape sequences and carriage returns are
 * dropped, each non-blank line is classified, and runs of unclassified lines become one
 * `text` item.
 */
export function parseActivities(text: string): ActivityItem[] {
  const items: ActivityItem[] = [];
  let current: ActivityItem | null = null;
  let collected: string[] = [];
  let collectedStart = 0;

  const closeText = () => {
    if (collected.length === 0) return;
    const joined = collected.join('\n').trim();
    collected = [];
    if (joined) items.push({ id: `text-${items.length}`, type: 'text', title: joined, start: collectedStart });
  };
  const push = (item: Omit<ActivityItem, 'id'>): ActivityItem => {
    const full: ActivityItem = { id: `act-${items.length}`, ...item };
    items.push(full);
    return full;
  };

  let offset = 0;
  // Escape sequences never span a line feed, so cleaning line by line gives the same lines
  // as cleaning the whole text first, and keeps each line's offset in the original.
  for (const raw of text.split('\n')) {
    const start = offset;
    offset += raw.length + 1;
    const line = raw.replace(ANSI_SEQUENCE, '').replace(/\r/g, '');
    const trimmed = line.trim();
    if (!trimmed) continue;

    const plain = () => {
      if (collected.length === 0) collectedStart = start;
      collected.push(line);
    };

    if (trimmed.startsWith('● Bash')) {
      closeText();
      const hash = trimmed.indexOf('#');
      const title = hash >= 0 ? trimmed.slice(hash + 1).trim() : '';
      current = push({ type: 'bash', title: title || 'Comando Bash', status: 'running', start });
      continue;
    }
    const tool = TOOL_MARKERS.find((t) => trimmed.startsWith(t.marker));
    if (tool) {
      closeText();
      const rest = trimmed.slice(tool.marker.length).trim();
      current = push({
        type: tool.type,
        title: rest ? `${tool.label} ${rest}` : tool.label,
        ...(rest ? { detail: rest } : {}),
        status: 'running',
        start,
      });
      continue;
    }
    if (trimmed.startsWith('⎿') || trimmed.startsWith('✔ Concluído')) {
      closeText();
      if (current) {
        // "✔ Concluído" is the renderer's own "done, nothing to show" line: its check mark
        // is part of the marker, not of a result worth keeping.
        const result = trimmed.slice(1).trim();
        if (result.startsWith('Erro:')) {
          current.status = 'error';
          current.detail = withDetailLine(current.detail, result);
        } else {
          current.status = 'done';
          if (!current.detail && result !== '' && result !== 'Concluído') current.detail = result;
        }
      }
      continue;
    }
    if (trimmed.startsWith('$ ')) {
      if (current && current.type === 'bash') {
        closeText();
        current.detail = withDetailLine(current.detail, trimmed.slice(2).trim());
      } else {
        plain();
      }
      continue;
    }
    if (trimmed.startsWith('✔') || trimmed.includes('Finalizado com sucesso')) {
      closeText();
      push({ type: 'success', title: 'Tarefa concluída com sucesso', status: 'done', start });
      current = null;
      continue;
    }
    if (
      trimmed.startsWith('✖') ||
      trimmed.includes('Tarefa encerrada com falha') ||
      trimmed.includes('[TASK CANCELLED]')
    ) {
      closeText();
      push({
        type: 'error',
        title: trimmed.includes('[TASK CANCELLED]') ? 'Tarefa cancelada' : 'Tarefa falhou',
        detail: trimmed,
        status: 'error',
        start,
      });
      current = null;
      continue;
    }
    if (trimmed.startsWith('[TAVRINO') || trimmed.startsWith('[GIT')) {
      closeText();
      const failed = ['ERROR', 'CONFLICT', 'Falha'].some((word) => trimmed.includes(word));
      push({ type: 'tavrino', title: trimmed, status: failed ? 'error' : 'done', start });
      continue;
    }
    if (trimmed.startsWith('⏳')) {
      closeText();
      push({ type: 'info', title: trimmed, status: 'done', start });
      continue;
    }
    plain();
  }
  closeText();
  return items;
}

/** Items whose title or detail contains `filter`, ignoring letter case; all when empty. */
export function filterActivities(items: readonly ActivityItem[], filter: string): ActivityItem[] {
  if (!filter) return [...items];
  const needle = filter.toLocaleLowerCase();
  return items.filter(
    (item) =>
      item.title.toLocaleLowerCase().includes(needle) ||
      (item.detail ?? '').toLocaleLowerCase().includes(needle),
  );
}

/** The system's own operations (worktree, git) apart from the agent's activities. */
export function partitionActivities(items: readonly ActivityItem[]): {
  operations: ActivityItem[];
  activities: ActivityItem[];
} {
  const operations: ActivityItem[] = [];
  const activities: ActivityItem[] = [];
  for (const item of items) (item.type === 'tavrino' ? operations : activities).push(item);
  return { operations, activities };
}
