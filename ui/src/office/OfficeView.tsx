// The office tab: a top bar, the engine's canvas, the squad's agent list, a legend and the
// details card of the selected character. Always mounted: while another tab is in front it
// keeps the engine fed with snapshots but takes no keys and plays no sounds.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { invoke } from '../bridge';
import { errorText } from '../common/errors';
import { Svg, TerminalIcon, UsersIcon } from '../common/icons';
import { storage } from '../common/storage';
import { SquadGuide } from '../squads/SquadGuide';
import { useAppContext } from '../state/AppContext';
import type { CreateEngine, OfficeEngine } from './engine/facade';
import { buildSnapshot } from './engine/snapshot';
import { OfficeStore } from './engine/store';
import { SoundManager } from './sound/soundManager';
import type { Snapshot, SoundCue } from './types';
import { agentRows, cardInfo, cleanLog, LEGEND, rowCharacter, rowTooltip, statusLook, topBarCounts, type AgentRow } from './viewRules';
import './office.css';

const OFFICE_TITLE = 'Escritório 2.5D · Tavrino Engine (Pellora)';

export const SOUND_PREF_KEY = 'tavrino_sound_enabled';
const SOUND_VOLUME = 0.5;
/** The agent list's width plus its margin, kept free by the camera's overview. */
const LIST_INSET = 276;

export interface OfficeViewProps {
  /** False while another tab is in front. */
  visible: boolean;
  createEngine: CreateEngine;
}

interface LogState {
  id: string;
  text: string;
  error: string | null;
  loading: boolean;
}

const SoundOnIcon = () => (
  <Svg size={14}>
    <path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" />
    <path d="M15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11" />
  </Svg>
);

const SoundOffIcon = () => (
  <Svg size={14}>
    <path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" />
    <path d="m16 9.5 5 5M21 9.5l-5 5" />
  </Svg>
);

export function OfficeView({ visible, createEngine }: OfficeViewProps) {
  const { agents, squad, squads, isDeploying, folder, briefing, setActiveTab, setSquad } = useAppContext();

  const canvasRef = useRef<HTMLCanvasElement>(null);
  const engineRef = useRef<OfficeEngine | null>(null);
  const [store] = useState(() => new OfficeStore());
  const revRef = useRef(0);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [listOpen, setListOpen] = useState(false);
  const [guideOpen, setGuideOpen] = useState(false);
  const [log, setLog] = useState<LogState | null>(null);
  const [soundOn, setSoundOn] = useState(() => storage.read(SOUND_PREF_KEY) === 'true');

  const soundsRef = useRef<SoundManager | null>(null);
  /** The sound manager, made the first time a sound is wanted. */
  const sounds = useCallback((): SoundManager => {
    soundsRef.current ??= new SoundManager();
    return soundsRef.current;
  }, []);
  // The engine's sound listener reads these, not the render's values.
  const playable = useRef({ visible, soundOn });
  playable.current = { visible, soundOn };

  // ---- the engine --------------------------------------------------------------------------

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    let engine: OfficeEngine;
    try {
      engine = createEngine(canvas, store);
    } catch (err) {
      console.error('[mundo] o escritório não pôde ser criado', err);
      return;
    }
    engineRef.current = engine;
    const offSelect = engine.onSelect((s) => setSelectedId(s && s.type === 'agent' ? s.id : null));
    const offSound = engine.onSound((cue: SoundCue) => {
      if (!playable.current.visible || !playable.current.soundOn) return;
      // The panel plays the typing and the elevator at its own level, centred.
      if (cue.kind === 'keys') sounds().play('keys', { gain: 0.25 });
      else if (cue.kind === 'elevator') sounds().play('elevator', { gain: 0.4 });
    });
    return () => {
      offSelect();
      offSound();
      engine.destroy();
      if (engineRef.current === engine) engineRef.current = null;
    };
  }, [createEngine, store, sounds]);

  useEffect(
    () => () => {
      soundsRef.current?.dispose();
      soundsRef.current = null;
    },
    [],
  );

  // Declared after the engine's effect, so the engine exists when the first snapshot comes.
  useEffect(() => {
    const snap = buildSnapshot({ agents, squad, squads, isDeploying, folder }, Date.now(), ++revRef.current);
    store.set(snap);
    setSnapshot(snap);
    engineRef.current?.wakeUp();
  }, [agents, squad, squads, isDeploying, folder, store]);

  useEffect(() => {
    engineRef.current?.setActive(visible);
    if (visible) engineRef.current?.wakeUp();
    // A dialog left open behind another tab would still count as open for everybody's keys.
    else setGuideOpen(false);
  }, [visible, createEngine]);

  useEffect(() => {
    engineRef.current?.setViewInsets(0, 0, 0, listOpen ? LIST_INSET : 0);
  }, [listOpen, createEngine]);

  useEffect(() => {
    if (!soundsRef.current && !soundOn) return;
    const manager = sounds();
    manager.setVolume(SOUND_VOLUME);
    manager.setEnabled(soundOn);
  }, [soundOn, sounds]);

  // ---- derived panel state -----------------------------------------------------------------

  const counts = useMemo(() => topBarCounts(agents), [agents]);
  const rows = useMemo(() => agentRows({ agents, squads, squad, isDeploying }), [agents, squads, squad, isDeploying]);
  const card = useMemo(
    () => (selectedId ? cardInfo({ selectedId, snapshot, agents, squads, squad, isDeploying, folder }) : null),
    [selectedId, snapshot, agents, squads, squad, isDeploying, folder],
  );
  const logId = card?.logId ?? null;

  // The log is asked for again whenever the selection or the agents change; an answer that
  // arrives after the next question (or after the card closed) is dropped.
  useEffect(() => {
    if (!logId) {
      setLog(null);
      return;
    }
    let current = true;
    setLog((prev) => (prev && prev.id === logId ? prev : { id: logId, text: '', error: null, loading: true }));
    invoke('get_task_logs', { id: logId }).then(
      (text) => {
        if (current) setLog({ id: logId, text: cleanLog(typeof text === 'string' ? text : ''), error: null, loading: false });
      },
      (err: unknown) => {
        if (current) setLog({ id: logId, text: '', error: errorText(err), loading: false });
      },
    );
    return () => {
      current = false;
    };
  }, [logId, agents]);

  // ---- actions -----------------------------------------------------------------------------

  const toggleSound = () => {
    const next = !soundOn;
    setSoundOn(next);
    storage.write(SOUND_PREF_KEY, next ? 'true' : 'false');
    const manager = sounds();
    manager.setVolume(SOUND_VOLUME);
    manager.setEnabled(next);
    if (next) manager.unlock();
  };

  const onCanvasClick = () => {
    engineRef.current?.wakeUp();
    if (soundOn) sounds().unlock();
  };

  const focusRow = useCallback(
    (row: AgentRow) => {
      const engine = engineRef.current;
      const id = rowCharacter(store.get(), row);
      if (!engine || !id) return;
      engine.select({ type: 'agent', id }, { focus: true });
      engine.focusAgent(id, { follow: true });
    },
    [store],
  );

  const closeCard = () => {
    if (engineRef.current) engineRef.current.select(null);
    else setSelectedId(null);
  };

  // ---- the panel ---------------------------------------------------------------------------

  const count = rows.length;
  const countsText = `${counts.working} trabalhando · ${counts.done} prontos${isDeploying ? ' · deployando' : ''}`;
  const shownLog = log && log.id === logId ? log : null;

  return (
    <div className={`office-view${visible ? ' visible' : ''}`} inert={!visible} data-testid="office-view">
      <div className="ov-topbar">
        <span className="ov-live-dot" aria-hidden="true" />
        <span className="ov-title" title={OFFICE_TITLE}>
          {OFFICE_TITLE}
        </span>
        <span className="ov-sep">|</span>
        <span className="ov-squad" title={`Squad Ativo: ${squad}`}>
          Squad Ativo: <strong>{squad}</strong>
        </span>
        {briefing !== '' && <span className="ov-briefing" title={`"${briefing}"`}>{`"${briefing}"`}</span>}
        <span className="ov-counts" title={countsText}>
          <span className="ov-count-working">{`${counts.working} trabalhando`}</span>
          <span className="ov-sep"> · </span>
          <span className="ov-count-done">{`${counts.done} prontos`}</span>
          {isDeploying && (
            <>
              <span className="ov-sep"> · </span>
              <span className="ov-deploying">deployando</span>
            </>
          )}
        </span>
        <span className="ov-spacer" />
        <button
          type="button"
          className={`ov-button${listOpen ? ' active' : ''}`}
          title="Alternar lista de agentes do squad"
          aria-pressed={listOpen}
          onClick={() => setListOpen((open) => !open)}
        >
          <UsersIcon size={14} />
          {`Agentes (${count})`}
        </button>
        <button
          type="button"
          className={`ov-button ov-sound${soundOn ? ' active' : ''}`}
          title={soundOn ? 'Desativar efeitos de som' : 'Ativar efeitos de som'}
          aria-pressed={soundOn}
          onClick={toggleSound}
        >
          {soundOn ? <SoundOnIcon /> : <SoundOffIcon />}
        </button>
        <button type="button" className="ov-button" title="Abrir visão de terminais" onClick={() => setActiveTab('cockpit')}>
          <TerminalIcon size={14} />
          <span className="ov-button-text">Ver Terminais</span>
        </button>
      </div>

      <div className="ov-stage">
        <canvas ref={canvasRef} className="ov-canvas" onClick={onCanvasClick} />

        {!listOpen && (
          <button type="button" className="ov-float" title="Abrir lista de agentes do squad" onClick={() => setListOpen(true)}>
            {counts.anyWorking && <span className="ov-pulse-dot" aria-hidden="true" />}
            {`Agentes (${count})`}
          </button>
        )}

        {listOpen && (
          <aside className="ov-list" aria-label="Agentes do squad">
            <div className="ov-list-head">
              <span className="ov-list-title">{`Agentes (${count})`}</span>
              <button type="button" className="ov-icon-button" title="Guia de Squads & Papéis dos Agentes (?)" onClick={() => setGuideOpen(true)}>
                ?
              </button>
              <button type="button" className="ov-icon-button" title="Fechar lista de agentes" onClick={() => setListOpen(false)}>
                ✕
              </button>
            </div>
            <div className="ov-list-squad">
              <span className="ov-list-label">SQUAD ATIVO:</span>
              <span className="ov-list-squad-name">{squad}</span>
            </div>
            <ul className="ov-rows">
              {rows.map((row) => {
                const look = statusLook(row.status);
                return (
                  <li key={row.key}>
                    <button type="button" className="ov-row" title={rowTooltip(row)} onClick={() => focusRow(row)}>
                      <span className="ov-row-role">{row.role}</span>
                      <span className={`ov-status ov-tone-${look.tone}`}>{look.label}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </aside>
        )}

        <div className="ov-legend">
          {LEGEND.map((l) => (
            <span key={l.tone} className={`ov-legend-item ov-tone-${l.tone}`}>
              <span className="ov-legend-dot" aria-hidden="true" />
              {l.label}
            </span>
          ))}
        </div>

        {card && (
          <section className="ov-card" aria-label="Detalhes do agente">
            <div className="ov-card-head">
              <div className="ov-card-heading">
                <div className="ov-card-name">{`${card.name} · ${card.role}`}</div>
                <div className={`ov-card-status ov-tone-${statusLook(card.status).tone}`}>{card.statusLine}</div>
              </div>
              <button type="button" className="ov-button" title="Abrir no Cockpit de Terminais" onClick={() => setActiveTab('cockpit')}>
                Abrir no Cockpit
              </button>
              <button type="button" className="ov-icon-button" title="Fechar" onClick={closeCard}>
                ✕
              </button>
            </div>
            <div className="ov-card-meta">
              <span>{card.idLine}</span>
              <span>{card.tokensLine}</span>
            </div>
            <div className="ov-card-body">
              {!shownLog || shownLog.loading ? (
                <p className="ov-card-muted">Carregando logs da tarefa...</p>
              ) : (
                <>
                  {shownLog.error !== null ? (
                    <p className="ov-card-warning">{`Aviso: ${shownLog.error}`}</p>
                  ) : shownLog.text !== '' ? (
                    <pre className="ov-card-log">{shownLog.text}</pre>
                  ) : (
                    <p className="ov-card-muted">Nenhum log gravado até o momento.</p>
                  )}
                  {shownLog.text === '' &&
                    (card.isPilot ? (
                      <div className="ov-card-info">
                        <p className="ov-card-kicker">PILOTO / MAESTRO</p>
                        <p>Orquestrador do ecossistema Tavrino.</p>
                        <p className="ov-card-label">Briefing atual:</p>
                        <p>{briefing !== '' ? briefing : 'Nenhum briefing configurado no momento.'}</p>
                      </div>
                    ) : (
                      <div className="ov-card-info">
                        <p className="ov-card-kicker">{card.role}</p>
                        <p>{card.stateSentence}</p>
                        {card.prompt !== null && (
                          <>
                            <p className="ov-card-label">Prompt da função:</p>
                            <p className="ov-card-prompt">{card.prompt}</p>
                          </>
                        )}
                      </div>
                    ))}
                </>
              )}
            </div>
          </section>
        )}
      </div>

      {guideOpen && <SquadGuide squads={squads} currentSquad={squad} onSelect={setSquad} onClose={() => setGuideOpen(false)} />}
    </div>
  );
}
