import { useEffect, useRef, useState } from 'react';

import { invoke } from '../bridge';
import type { SearchResult } from '../bridge/records';
import { useAppContext } from '../state/AppContext';
import { SearchIcon } from '../common/icons';
import { Overlay } from './Overlay';
import { displayPath, splitSnippet } from './snippet';

export function QuickSearch({ onOpen, onClose }: { onOpen: (path: string) => void; onClose: () => void }) {
  const { folder } = useAppContext();
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<readonly SearchResult[] | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const request = useRef(0);

  useEffect(() => input.current?.focus(), []);

  const search = () => {
    const q = query.trim();
    if (!q) {
      setResults(null);
      return;
    }
    const mine = ++request.current;
    invoke('search_workspace', folder ? { query: q, folder } : { query: q })
      .then((found) => {
        if (mine === request.current) setResults(found);
      })
      .catch((err) => console.error('search_workspace failed', err));
  };

  return (
    <Overlay onClose={onClose} className="search-overlay" label="Busca rápida" testId="quick-search">
      <div className="search-bar">
        <span className="search-icon">
          <SearchIcon size={17} />
        </span>
        <input
          ref={input}
          type="text"
          placeholder="Buscar no workspace (Ctrl+P)..."
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') search();
          }}
          spellCheck={false}
        />
        <button type="button" className="icon-btn" onClick={onClose} aria-label="Fechar">
          ✕
        </button>
      </div>
      <ul className="search-results">
        {results?.map((r) => (
          <li key={r.path}>
            <button type="button" className="search-row" onClick={() => onOpen(r.path)} data-testid="quick-search-result">
              <span className="search-path mono">{displayPath(r.path, folder)}</span>
              <span className="search-snippet mono">
                {splitSnippet(r.snippet).map((p, i) => (p.match ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
              </span>
            </button>
          </li>
        ))}
        {query.trim() !== '' && results !== null && results.length === 0 && <li className="search-empty">Nenhum resultado</li>}
      </ul>
    </Overlay>
  );
}
