// The squad guide: every squad with its purpose, its agents and what each of them does,
// searchable, and (when opened from a view that can) a way to pick one.
import { useEffect, useRef, useState } from 'react';

import { agentCountLabel, guideEntries } from './guideInfo';
import { SquadIcon } from './SquadIcon';
import type { SquadsMap } from './templates';
import './squads.css';

export interface SquadGuideProps {
  squads: SquadsMap;
  /** The selected squad, marked "Ativo". */
  currentSquad: string;
  /** When given, every other squad offers "Selecionar", which selects it and closes the guide. */
  onSelect?: (name: string) => void;
  onClose: () => void;
}

export function SquadGuide({ squads, currentSquad, onSelect, onClose }: SquadGuideProps) {
  const [query, setQuery] = useState('');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const searchRef = useRef<HTMLInputElement>(null);
  const entries = guideEntries(squads, query);
  const total = Object.keys(squads).length;

  useEffect(() => {
    searchRef.current?.focus();
  }, []);

  const toggle = (name: string) =>
    setExpanded((open) => {
      const next = new Set(open);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });

  return (
    <div className="overlay-backdrop sq-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="overlay sq-guide"
        role="dialog"
        aria-modal="true"
        aria-label="Guia de Squads & Papéis dos Agentes"
        data-testid="squad-guide"
      >
        <div className="overlay-head sq-guide-head">
          <div className="sq-guide-titles">
            <h2>
              Guia de Squads &amp; Papéis dos Agentes <span className="sq-guide-count">{total} Squads</span>
            </h2>
            <p className="sq-guide-sub">
              Consulte o objetivo de cada squad, a quantidade de agentes mobilizados e as responsabilidades específicas de cada
              função.
            </p>
          </div>
          <button type="button" className="icon-btn" onClick={onClose} aria-label="Fechar">
            ✕
          </button>
        </div>

        <div className="sq-guide-search">
          <input
            ref={searchRef}
            type="text"
            value={query}
            placeholder="Buscar squad por nome, papel de agente ou palavra-chave..."
            onChange={(e) => setQuery(e.target.value)}
            data-testid="squad-guide-search"
          />
        </div>

        <div className="sq-guide-list">
          {entries.length === 0 ? (
            <div className="sq-guide-empty" data-testid="squad-guide-empty">
              <strong>Nenhum squad encontrado</strong>
              <span>Tente pesquisar com outros termos.</span>
            </div>
          ) : (
            entries.map((e) => {
              const active = e.name === currentSquad;
              const open = expanded.has(e.name);
              return (
                <article key={e.name} className={`sq-card${active ? ' active' : ''}`} data-testid="squad-card" data-squad={e.name}>
                  <div className="sq-card-head">
                    <span className="sq-card-icon" aria-hidden="true">
                      <SquadIcon name={e.icon} />
                    </span>
                    <div className="sq-card-text">
                      <div className="sq-card-name">
                        <span>{e.name}</span>
                        {active && <span className="sq-badge sq-badge-active">Ativo</span>}
                      </div>
                      <p className="sq-card-desc">{e.description}</p>
                      <span className="sq-card-count">{agentCountLabel(e.members.length)}</span>
                    </div>
                    <div className="sq-card-actions">
                      {onSelect && !active && (
                        <button
                          type="button"
                          className="btn btn-primary"
                          onClick={() => {
                            onSelect(e.name);
                            onClose();
                          }}
                        >
                          Selecionar
                        </button>
                      )}
                      <button
                        type="button"
                        className="icon-btn"
                        aria-expanded={open}
                        aria-label={open ? 'Recolher' : 'Expandir'}
                        title={open ? 'Recolher' : 'Expandir'}
                        onClick={() => toggle(e.name)}
                      >
                        {open ? '▴' : '▾'}
                      </button>
                    </div>
                  </div>
                  {open && (
                    <div className="sq-card-members">
                      <div className="sq-card-members-title">Agentes &amp; Atribuições:</div>
                      <ul>
                        {e.members.map((m, i) => (
                          <li key={`${m.role}-${i}`} className="sq-card-member">
                            <div className="sq-card-member-head">
                              <span className="sq-card-role">{m.role}</span>
                              {m.phase !== undefined && <span className="sq-badge">Fase {m.phase}</span>}
                              {m.dependsOn && m.dependsOn.length > 0 && (
                                <span className="sq-card-after">Após: {m.dependsOn.join(', ')}</span>
                              )}
                            </div>
                            <p className="sq-card-prompt">{m.prompt}</p>
                          </li>
                        ))}
                      </ul>
                    </div>
                  )}
                </article>
              );
            })
          )}
        </div>

        <div className="overlay-actions sq-guide-foot">
          <span className="sq-guide-hint">Pressione Esc para fechar</span>
          <span className="tab-spacer sq-spacer" />
          <button type="button" className="btn" onClick={onClose}>
            Fechar
          </button>
        </div>
      </div>
    </div>
  );
}
