import { useState } from 'react';

import type { ClaudeCliStatus } from '../bridge/records';
import { CollapseIcon, FolderIcon, FolderOpenIcon, PlusIcon } from '../common/icons';
import { abbreviatePath, filterProjects, lastSegment, type ProjectTab } from './projects';

export interface ProjectSidebarProps {
  projects: readonly ProjectTab[];
  activeId: string;
  folder: string;
  /** Null until the check has answered. */
  cli: Pick<ClaudeCliStatus, 'installed' | 'version'> | null;
  hidden: boolean;
  onSelect: (project: ProjectTab) => void;
  onOpenFolder: () => void;
  onNewTab: () => void;
  onClose: (project: ProjectTab) => void;
  onCollapse: () => void;
}

export function ProjectSidebar(props: ProjectSidebarProps) {
  const { projects, activeId, folder, cli } = props;
  const [query, setQuery] = useState('');
  const shown = filterProjects(projects, query);

  return (
    <aside className="sidebar" hidden={props.hidden} data-testid="project-sidebar">
      <div className="sidebar-top">
        <div className="sidebar-search">
          <input
            type="text"
            placeholder="Search tabs..."
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            spellCheck={false}
          />
          {query && (
            <button type="button" className="icon-btn" title="Limpar busca" onClick={() => setQuery('')}>
              ×
            </button>
          )}
        </div>
        <button type="button" className="icon-btn" title="Selecionar Pasta / Abrir Projeto" onClick={props.onOpenFolder} data-testid="open-folder">
          <FolderOpenIcon />
        </button>
        <button type="button" className="icon-btn" title="Nova Aba / Sessão (+)" onClick={props.onNewTab} data-testid="new-tab">
          <PlusIcon />
        </button>
        <button type="button" className="icon-btn" title="Ocultar barra lateral (⌘B)" onClick={props.onCollapse}>
          <CollapseIcon />
        </button>
      </div>

      <ul className="project-list" data-testid="project-list">
        {shown.map((p, i) => (
          <li key={p.id}>
            <div
              role="button"
              tabIndex={0}
              className={`project-row${p.id === activeId ? ' active' : ''}`}
              data-testid="project-row"
              data-project-id={p.id}
              onClick={() => props.onSelect(p)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  props.onSelect(p);
                }
              }}
            >
              <span className="project-badge">&gt;_</span>
              <span className="project-text">
                <span className="project-name" title={p.name}>
                  {p.name}
                </span>
                <span className="project-path" title={p.path}>
                  {abbreviatePath(p.path)}
                </span>
              </span>
              <span className="project-pos">⌘{i + 1}</span>
              {projects.length > 1 && (
                <button
                  type="button"
                  className="project-close"
                  title="Fechar aba"
                  onClick={(e) => {
                    e.stopPropagation();
                    props.onClose(p);
                  }}
                >
                  ×
                </button>
              )}
            </div>
          </li>
        ))}
        {shown.length === 0 && <li className="project-empty">Nenhuma aba encontrada</li>}
      </ul>

      <div className="sidebar-bottom">
        <div className="cli-status" data-testid="cli-status">
          <span className={`status-dot ${cli?.installed ? 'on' : 'off'}`} aria-hidden="true" />
          {cli === null
            ? 'Claude CLI: …'
            : cli.installed
              ? `Claude CLI: ${cli.version || 'Ativo'}`
              : 'Claude CLI: Não Detectado'}
        </div>
        <button type="button" className="folder-button" onClick={props.onOpenFolder} title={folder || undefined}>
          <span className="folder-icon">
            <FolderIcon size={15} />
          </span>
          <span className="folder-name">{folder ? lastSegment(folder) || folder : 'Selecionar Pasta...'}</span>
          <span className="folder-change">Mudar</span>
        </button>
      </div>
    </aside>
  );
}
