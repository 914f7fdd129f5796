// The MCP manager: the project's MCP tool configuration (.claude.json) as text, read from and
// saved through the back end, which checks every server command before it writes.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import type { BridgePort } from '../bridge/port';
import { pageBridge } from '../bridge/pageBridge';
import { errorText } from '../common/errors';
import { toast } from '../common/toast';
import { trapTab } from '../dialogs/focus';
import { EMPTY_MCP_CONFIG } from './configRules';
import './config.css';

export const SAVED_NOTE_MS = 2000;

export interface McpManagerProps {
  /** The project folder; "" or "." when none is open. */
  folder: string;
  onClose: () => void;
  bridge?: BridgePort;
}

export function McpManager({ folder, onClose, bridge = pageBridge }: McpManagerProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const [text, setText] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const hasProject = folder !== '' && folder !== '.';

  useEffect(() => {
    let live = true;
    bridge
      .invoke('read_mcp_config', { folder: hasProject ? folder : '.' })
      .then(
        (config) => live && setText(config),
        () => live && setText(EMPTY_MCP_CONFIG),
      );
    return () => {
      live = false;
    };
  }, [bridge, folder, hasProject]);

  // The text once it is there, else the first button.
  const loaded = text !== null;
  useEffect(() => {
    dialog.current?.querySelector<HTMLElement>(loaded ? 'textarea' : 'button')?.focus();
  }, [loaded]);

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), SAVED_NOTE_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const save = async () => {
    if (!hasProject) {
      toast('Selecione um projeto válido para salvar a configuração MCP.');
      return;
    }
    if (text === null) return;
    setSaving(true);
    setRefusal(null);
    try {
      await bridge.invoke('write_mcp_config', { folder, config: text });
      setSaved(true);
    } catch (err) {
      const message = errorText(err);
      setRefusal(message);
      toast(message);
    } finally {
      setSaving(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Tab' && dialog.current) trapTab(e, dialog.current);
  };

  return (
    <div className="overlay-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={dialog} className="overlay cf-mcp" role="dialog" aria-modal="true" aria-label="Gerenciador MCP Visual" data-testid="mcp-manager" onKeyDown={onKeyDown}>
        <div className="overlay-head">
          <h2>Gerenciador MCP Visual</h2>
          <button type="button" className="btn" onClick={onClose}>
            Fechar
          </button>
        </div>
        <div className="cf-mcp-body">
          <p className="cf-desc">Edite as ferramentas MCP locais (claude.json). As mudanças recarregam o contexto no backend.</p>
          <textarea
            className="cf-mcp-text"
            value={text ?? ''}
            disabled={text === null}
            onChange={(e) => setText(e.target.value)}
            spellCheck={false}
            aria-label="Configuração MCP"
            data-testid="mcp-text"
          />
          {refusal && (
            <p className="cf-mcp-refusal" role="alert" data-testid="mcp-refusal">
              {refusal}
            </p>
          )}
        </div>
        <div className="overlay-actions cf-mcp-actions">
          {saved && (
            <span className="cf-saved" data-testid="mcp-saved">
              Salvo com sucesso!
            </span>
          )}
          <button type="button" className="btn btn-primary" disabled={!hasProject || saving || text === null} onClick={() => void save()}>
            Salvar Configuração
          </button>
        </div>
      </div>
    </div>
  );
}
