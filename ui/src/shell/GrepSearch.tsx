import { useEffect, useRef, useState } from 'react';

import { invoke } from '../bridge';
import type { GrepResult } from '../bridge/records';
import { useAppContext } from '../state/AppContext';
import { errorText } from '../common/errors';
import { SearchIcon } from '../common/icons';
import { Overlay } from './Overlay';
import { toast } from '../common/toast';

export function GrepSearch({ onOpen, onClose }: { onOpen: (path: string) => void; onClose: () => void }) {
  const { folder } = useAppContext();
  const [query, setQuery] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [results, setResults] = useState<readonly GrepResult[]>([]);
  const [searching, setSearching] = useState(false);
  const [searched, setSearched] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => input.current?.focus(), []);

  const search = async () => {
    const q = query.trim();
    if (!q || searching) return;
    setSearching(true);
    try {
      setResults(await invoke('search_workspace_grep', { folder: folder || '.', query: q, caseSensitive }));
    } catch (err) {
      setResults([]);
      toast.error(`Erro ao executar busca grep: ${errorText(err)}`);
    } finally {
      setSearching(false);
      setSearched(true);
    }
  };

  return (
    <Overlay onClose={onClose} className="search-overlay grep-overlay" label="Busca global" testId="grep-search">
      <div className="search-bar">
        <span className="search-icon">
          <SearchIcon size={17} />
        </span>
        <input
          ref={input}
          type="text"
          placeholder="Busca global grep no código (Ctrl+Shift+F)..."
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSearched(false);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void search();
          }}
          spellCheck={false}
        />
        <label className="check">
          <input type="checkbox" checked={caseSensitive} onChange={(e) => setCaseSensitive(e.target.checked)} />
          Aa (Case Sensitive)
        </label>
        <button type="button" className="btn btn-primary" onClick={() => void search()} disabled={searching}>
          {searching ? 'Buscando...' : 'Buscar'}
        </button>
        <button type="button" className="icon-btn" onClick={onClose} aria-label="Fechar">
          ✕
        </button>
      </div>
      <ul className="search-results">
        {results.map((r, i) => (
          <li key={`${r.file}:${r.line_number}:${i}`}>
            <button type="button" className="search-row grep-row" onClick={() => onOpen(r.file)} data-testid="grep-result">
              <span className="grep-head">
                <span className="search-path mono">{r.file}</span>
                <span className="grep-line">Linha {r.line_number}</span>
              </span>
              <span className="search-snippet mono">{r.line_text}</span>
            </button>
          </li>
        ))}
        {query.trim() !== '' && searched && !searching && results.length === 0 && (
          <li className="search-empty">Nenhum resultado encontrado para "{query.trim()}"</li>
        )}
      </ul>
    </Overlay>
  );
}
