// The chat with the Maestro. A request is enriched with the workspace's search results and
// the pinned files, answered by `chat_maestro` while its pieces stream in, and kept in the
// database; the view holds only what is on screen, so leaving the tab loses nothing.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';

import type { BridgePort } from '../bridge/port';
import { pageBridge } from '../bridge/pageBridge';
import type { ChatMessage } from '../bridge/records';
import { droppedPaths } from '../cockpit/windowDrop';
import { errorText } from '../common/errors';
import { toast } from '../common/toast';
import { confirmAction, pickFile, promptText } from '../dialogs';
import { useAppContext } from '../state/AppContext';
import {
  appendChosen,
  appendDropped,
  ARENA_DELAY_MS,
  arenaPrompt,
  budgetExceeded,
  cleanModel,
  composePrompt,
  contextBlock,
  contextSummary,
  folderArg,
  messageRole,
  searchFolder,
  searchQuery,
  treeIsDirty,
} from './maestroRules';
import { Markdown } from './Markdown';
import { splitBlocks, StreamBlocks } from './streamBlocks';
import './maestro.css';

export const REWIND_PROMPT = 'Hash do Commit para Replay desta task (Ex: abc1234):';
export const DIRTY_TREE_CONFIRM =
  'Atenção: Existem alterações não commitadas no workspace que podem ser perdidas ou entrar em conflito. Deseja continuar com o Time Travel?';
export const REWIND_DONE = 'Time Travel realizado! Workspace no passado.';

// An open block this long is shown as plain text until it closes: parsing it again for every
// piece that arrives would hold the page up.
const OPEN_BLOCK_PARSE_LIMIT = 32 * 1024;

// A stored message this long is shown block by block, like a streamed one, and a few
// hundred blocks a frame, so that showing it never holds the page up.
const SPLIT_MESSAGE_AT = 16 * 1024;
const BLOCKS_PER_FRAME = 150;
// A long conversation is shown from its end (where the list is scrolled to), and the older
// messages are put in above it a batch a frame.
const MESSAGES_FIRST = 40;
const MESSAGES_PER_FRAME = 60;

/** A count that starts at `first` and grows by `step` each frame until it reaches `total`. */
function useGrowing(total: number, first: number, step: number): number {
  const [shown, setShown] = useState(first);
  useEffect(() => {
    if (shown >= total) return;
    const id = requestAnimationFrame(() => setShown((n) => Math.min(total, n + step)));
    return () => cancelAnimationFrame(id);
  }, [shown, total, step]);
  return Math.min(shown, total);
}

function LongMarkdown({ text }: { text: string }) {
  const blocks = useMemo(() => {
    const { done, rest } = splitBlocks(text);
    return rest ? [...done, rest] : [...done];
  }, [text]);
  const shown = useGrowing(blocks.length, BLOCKS_PER_FRAME, BLOCKS_PER_FRAME);
  return (
    <>
      {blocks.slice(0, shown).map((block, i) => (
        <Markdown key={i} text={block} />
      ))}
    </>
  );
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function hasSpeech(): boolean {
  return typeof window !== 'undefined' && typeof window.speechSynthesis !== 'undefined' && typeof SpeechSynthesisUtterance !== 'undefined';
}

function speak(text: string): void {
  try {
    window.speechSynthesis.cancel();
    const utterance = new SpeechSynthesisUtterance(text);
    utterance.lang = 'pt-BR';
    utterance.onerror = (event) => console.error('SpeechSynthesis error:', event.error);
    window.speechSynthesis.speak(utterance);
  } catch (err) {
    console.error('SpeechSynthesis error:', err);
  }
}

const MessageItem = memo(function MessageItem({ message, onRewind }: { message: ChatMessage; onRewind: () => void }) {
  const role = messageRole(message.role);
  return (
    <div className={`mo-message mo-${role}`} data-testid="maestro-message" data-role={message.role}>
      <div className="mo-label">
        <span className="mo-role">{message.role}</span>
        {role === 'maestro' && hasSpeech() && (
          <button type="button" className="mo-tool" title="Ouvir" aria-label="Ouvir" onClick={() => speak(message.content)}>
            🔊
          </button>
        )}
        {role === 'user' && (
          <button type="button" className="mo-tool mo-rewind" title="Restaurar Git para esta época" onClick={onRewind}>
            ⏪ Rewind
          </button>
        )}
      </div>
      <div className="mo-bubble mo-markdown">
        {message.content.length > SPLIT_MESSAGE_AT ? <LongMarkdown text={message.content} /> : <Markdown text={message.content} />}
      </div>
    </div>
  );
});

/** The answer being streamed: the blocks that ended, parsed once each, and the open one. */
function StreamingBubble({ blocks }: { blocks: StreamBlocks }) {
  const rest = blocks.rest;
  const empty = blocks.empty;
  return (
    <div className="mo-message mo-maestro" data-testid="maestro-streaming">
      <div className="mo-label">
        <span className="mo-role">maestro</span>
      </div>
      <div className="mo-bubble mo-markdown">
        {empty ? (
          <span className="mo-thinking">Pensando...</span>
        ) : (
          <>
            {blocks.done.map((block, i) => (
              <Markdown key={i} text={block} />
            ))}
            {rest.length > OPEN_BLOCK_PARSE_LIMIT ? <pre className="mo-plain">{rest}</pre> : rest && <Markdown text={rest} />}
          </>
        )}
      </div>
    </div>
  );
}

export interface MaestroViewProps {
  bridge?: BridgePort;
  /** Gets the input (and null when it goes), for the shortcut that focuses it. */
  inputRef?: (input: HTMLInputElement | null) => void;
}

export function MaestroView({ bridge = pageBridge, inputRef }: MaestroViewProps) {
  const app = useAppContext();
  const latest = useRef(app);
  latest.current = app;

  const [messages, setMessages] = useState<readonly ChatMessage[]>([]);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [arena, setArena] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [context, setContext] = useState('');
  const busyRef = useRef(false);
  const listRef = useRef<HTMLDivElement>(null);

  // The streaming text lives outside React's state: pieces are gathered as they arrive and
  // shown once per frame, however many came in it.
  const stream = useRef(new StreamBlocks());
  const [streamVersion, setStreamVersion] = useState(0);
  const frame = useRef<number | null>(null);
  const showStream = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      setStreamVersion((v) => v + 1);
    });
  }, []);
  const clearStream = useCallback(() => {
    stream.current = new StreamBlocks();
    setStreamVersion((v) => v + 1);
  }, []);

  const shownCount = useGrowing(messages.length, MESSAGES_FIRST, MESSAGES_PER_FRAME);
  const shownMessages = shownCount >= messages.length ? messages : messages.slice(messages.length - shownCount);

  const budget = budgetExceeded(app.totalCost, app.costLimit, app.costLimitEnabled);

  const reload = useCallback(async () => {
    try {
      setMessages(await bridge.invoke('get_chat_messages', {}));
    } catch (err) {
      console.error('get_chat_messages failed', err);
    }
  }, [bridge]);

  const save = useCallback(
    async (role: 'user' | 'maestro' | 'critic', content: string) => {
      try {
        await bridge.invoke('save_chat_message', { role, content });
      } catch (err) {
        console.error('save_chat_message failed', err);
      }
      await reload();
    },
    [bridge, reload],
  );

  // ---- Opening: the conversation, the stream of answers, files dragged over the window.
  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    const subscribed = bridge.listen('maestro-chunk', (chunk) => {
      if (typeof chunk !== 'string' || chunk === '') return;
      stream.current.push(chunk);
      showStream();
    });
    Promise.resolve(subscribed).then(
      (u) => (gone ? u() : (unlisten = u)),
      (err) => console.error('maestro-chunk not subscribed', err),
    );
    return () => {
      gone = true;
      unlisten?.();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, [bridge, showStream]);

  useEffect(() => {
    const carriesFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');
    const onOver = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
      setDragOver(true);
    };
    const onLeave = (e: DragEvent) => {
      // Only leaving the window ends the drag; moving between elements fires this too.
      if (e.relatedTarget === null) setDragOver(false);
    };
    const onDrop = (e: DragEvent) => {
      setDragOver(false);
      if (e.defaultPrevented || !e.dataTransfer) return;
      const paths = droppedPaths(e.dataTransfer);
      if (paths.length === 0) return;
      e.preventDefault();
      setInput((text) => appendDropped(text, paths));
    };
    window.addEventListener('dragenter', onOver);
    window.addEventListener('dragover', onOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragenter', onOver);
      window.removeEventListener('dragover', onOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  // The list follows its end: at once while an answer streams in, smoothly otherwise.
  const streaming = busy && !stream.current.empty;
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    list.scrollTo({ top: list.scrollHeight, behavior: streaming || shownCount < messages.length ? 'auto' : 'smooth' });
  }, [messages, streamVersion, busy, streaming, shownCount]);

  // ---- Sending
  const send = useCallback(async () => {
    const text = input;
    const now = latest.current;
    if (text.trim() === '' || busyRef.current || budgetExceeded(now.totalCost, now.costLimit, now.costLimitEnabled)) return;
    busyRef.current = true;
    setInput('');
    try {
      await save('user', text);
      setBusy(true);
      clearStream();
      setContext('');

      let injected = '';
      try {
        const folder = searchFolder(now.folder);
        const results = await bridge.invoke('search_workspace', { query: searchQuery(text), ...(folder ? { folder } : {}) });
        if (results.length > 0) {
          injected = contextBlock(results);
          setContext(injected);
        }
      } catch (err) {
        console.error('RAG search failed', err);
      }

      const prompt = composePrompt(text, injected, now.pinnedFiles);
      const args = { folder: folderArg(now.folder), model: cleanModel(now.model), effort: now.selectedEffort };
      try {
        const answer = await bridge.invoke('chat_maestro', { ...args, prompt });
        await save('maestro', answer);
        if (arena) {
          clearStream();
          await sleep(ARENA_DELAY_MS);
          const critique = await bridge.invoke('chat_maestro', { ...args, prompt: arenaPrompt(answer) });
          await save('critic', critique);
        }
      } catch (err) {
        await save('maestro', `Erro: ${errorText(err)}`);
      }
    } finally {
      clearStream();
      setBusy(false);
      busyRef.current = false;
    }
  }, [input, arena, bridge, save, clearStream]);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    if (e.clipboardData.files.length === 0) return;
    const paths = droppedPaths(e.clipboardData);
    if (paths.length === 0) return;
    e.preventDefault();
    setInput((text) => appendDropped(text, paths));
  };

  const attach = async () => {
    try {
      const folder = latest.current.folder;
      const chosen = await pickFile({ multiple: true, title: 'Anexar arquivos', ...(folder ? { defaultPath: folder } : {}) });
      if (chosen && chosen.length > 0) setInput((text) => appendChosen(text, chosen));
    } catch (err) {
      console.error('file chooser failed', err);
    }
  };

  // ---- Time travel
  const rewind = useCallback(async () => {
    const hash = await promptText(REWIND_PROMPT, { title: '⏪ Rewind', placeholder: 'abc1234' });
    if (hash === null || hash.trim() === '') return;
    const folder = folderArg(latest.current.folder);
    try {
      const status: unknown = await bridge.invoke('get_git_status', { folder });
      if (treeIsDirty(status) && !(await confirmAction(DIRTY_TREE_CONFIRM, { title: 'Time Travel' }))) return;
      await bridge.invoke('git_checkout_time', { folder, commitHash: hash });
      toast.success(REWIND_DONE);
    } catch (err) {
      toast.error(`Falha no Rewind: ${errorText(err)}`);
    }
  }, [bridge]);

  const setInputElement = useCallback((el: HTMLInputElement | null) => inputRef?.(el), [inputRef]);

  return (
    <div
      className="maestro"
      data-testid="maestro-view"
      onDragOver={(e) => {
        if (Array.from(e.dataTransfer.types).includes('Files')) e.preventDefault();
      }}
    >
      <div className="mo-list" ref={listRef} data-testid="maestro-messages">
        {messages.length === 0 && !busy && (
          <p className="mo-empty">Pergunte ao Maestro sobre o workspace. Os arquivos fixados e os resultados da busca vão junto.</p>
        )}
        {shownMessages.map((m) => (
          <MessageItem key={m.id} message={m} onRewind={rewind} />
        ))}
        {busy && <StreamingBubble blocks={stream.current} />}
      </div>

      <div className="mo-inputbar">
        <input
          ref={setInputElement}
          className="mo-input"
          data-testid="maestro-input"
          value={input}
          disabled={budget}
          placeholder={budget ? 'Limite de custo atingido (bloqueado)' : 'Fale com o Maestro...'}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <div className="mo-actions">
          <button type="button" className="mo-tool" title="Anexar arquivos" aria-label="Anexar arquivos" onClick={() => void attach()}>
            📎
          </button>
          <label className="mo-arena" title="Debate Multi-Agente">
            <input type="checkbox" checked={arena} onChange={(e) => setArena(e.target.checked)} data-testid="maestro-arena" />
            Arena
          </label>
          <span className="mo-spacer" />
          <button
            type="button"
            className="mo-send"
            data-testid="maestro-send"
            title={budget ? 'Budget Excedido' : 'Enviar'}
            aria-label={budget ? 'Budget Excedido' : 'Enviar'}
            disabled={budget}
            onClick={() => void send()}
          >
            ➤
          </button>
        </div>
      </div>

      {context !== '' && (
        <details className="mo-context" data-testid="maestro-context">
          <summary>{contextSummary(context)}</summary>
          <pre>{context}</pre>
        </details>
      )}

      {dragOver && (
        <div className="mo-drop" data-testid="maestro-drop-overlay">
          Solte o arquivo aqui
        </div>
      )}
    </div>
  );
}

export default MaestroView;
