// The application state shared by every view, with its persistence: each stored field is
// read once when the provider mounts and written back whenever it changes.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from 'react';

import { invoke } from '../bridge';
import type { SquadsMap } from '../squads/templates';
import { applyTokenUsage, EMPTY_COST, type CostState, type TokenUsagePayload } from './costLimit';
import {
  KEYS,
  PREFERENCE_NAMES,
  PREFERENCES,
  readAgents,
  readPreferences,
  type AgentRecord,
  type Effort,
  type StoredPreferences,
  type TabId,
} from './preferences';
import { atStartup, StartupStage } from './startup';
import { folderKey, storage, type SafeStorage } from '../common/storage';

type Setter<T> = Dispatch<SetStateAction<T>>;

/** What event listeners read: always the values of the latest render. */
export interface LatestState {
  folder: string;
  agents: readonly AgentRecord[];
  costLimit: number;
  costLimitEnabled: boolean;
  isDeploying: boolean;
}

export interface AppState {
  folder: string;
  setFolder: Setter<string>;
  model: string;
  setModel: Setter<string>;
  totalCost: number;
  costLimit: number;
  setCostLimit: Setter<number>;
  costLimitEnabled: boolean;
  setCostLimitEnabled: Setter<boolean>;
  pinnedFiles: readonly string[];
  setPinnedFiles: Setter<readonly string[]>;
  agents: readonly AgentRecord[];
  setAgents: Setter<readonly AgentRecord[]>;
  isDeploying: boolean;
  setIsDeploying: Setter<boolean>;
  squads: SquadsMap;
  setSquads: Setter<SquadsMap>;
  squad: string;
  setSquad: Setter<string>;
  briefing: string;
  setBriefing: Setter<string>;
  selectedEffort: Effort;
  setSelectedEffort: Setter<Effort>;
  selectedFile: string;
  setSelectedFile: Setter<string>;
  activeTab: TabId;
  setActiveTab: Setter<TabId>;
  interactiveQualityGate: boolean;
  setInteractiveQualityGate: Setter<boolean>;
  notificationsEnabled: boolean;
  setNotificationsEnabled: Setter<boolean>;
  isSidebarCollapsed: boolean;
  setIsSidebarCollapsed: Setter<boolean>;
  cavemanMode: boolean;
  setCavemanMode: Setter<boolean>;
  ponytailMode: boolean;
  setPonytailMode: Setter<boolean>;
  autoGraphify: boolean;
  setAutoGraphify: Setter<boolean>;
  /** Counts a `token-usage` event; true when it took the total over the cost limit. */
  recordTokenUsage: (payload: TokenUsagePayload) => boolean;
  /** Forgets every agent's cost and sets `totalCost` to 0. */
  resetCostTracking: () => void;
  latest: { readonly current: LatestState };
}

const AppContext = createContext<AppState | null>(null);

export function useAppContext(): AppState {
  const value = useContext(AppContext);
  if (!value) throw new Error('useAppContext must be used within AppProvider');
  return value;
}

/** Writes `value` under `key` whenever it changes. */
function usePersisted(store: SafeStorage, key: string, value: string | null): void {
  useEffect(() => {
    if (value === null) store.remove(key);
    else store.write(key, value);
  }, [store, key, value]);
}

type PreferenceSetters = { [K in keyof StoredPreferences as `set${Capitalize<K>}`]: Setter<StoredPreferences[K]> };

function setterName(name: keyof StoredPreferences): keyof PreferenceSetters {
  return `set${name[0]!.toUpperCase()}${name.slice(1)}` as keyof PreferenceSetters;
}

/** One setter per stored preference, each as stable as a state setter and as lazy (no change, no render). */
function preferenceSetters(update: Setter<StoredPreferences>): PreferenceSetters {
  const setters: Partial<Record<keyof PreferenceSetters, unknown>> = {};
  for (const name of PREFERENCE_NAMES) {
    setters[setterName(name)] = (action: SetStateAction<unknown>) =>
      update((prefs) => {
        const before = prefs[name];
        const after = typeof action === 'function' ? (action as (value: unknown) => unknown)(before) : action;
        return Object.is(after, before) ? prefs : { ...prefs, [name]: after };
      });
  }
  return setters as PreferenceSetters;
}

/**
 * Writes each stored preference whenever its stored text changes (all of them at first),
 * as the table says: the same keys and texts a field-by-field write would give.
 */
function usePersistedPreferences(store: SafeStorage, prefs: StoredPreferences): void {
  const written = useRef<{ store: SafeStorage; texts: Map<keyof StoredPreferences, string | null> } | null>(null);
  useEffect(() => {
    if (written.current?.store !== store) written.current = { store, texts: new Map() };
    const { texts } = written.current;
    for (const name of PREFERENCE_NAMES) {
      const preference = PREFERENCES[name] as { key: string; serialize: (value: unknown) => string | null };
      const text = preference.serialize(prefs[name]);
      if (texts.has(name) && texts.get(name) === text) continue;
      texts.set(name, text);
      if (text === null) store.remove(preference.key);
      else store.write(preference.key, text);
    }
  }, [store, prefs]);
}

export function AppProvider({ children, store = storage }: { children: ReactNode; store?: SafeStorage }) {
  const [initial] = useState(() => readPreferences(store));

  // The stored preferences, from the table: one state, one setter each, one persistence.
  const [prefs, setPrefs] = useState<StoredPreferences>(() => {
    const { squad: _notStored, ...stored } = initial;
    return stored;
  });
  const [setters] = useState(() => preferenceSetters(setPrefs));
  usePersistedPreferences(store, prefs);
  const { folder, selectedEffort, costLimit, costLimitEnabled } = prefs;

  const [totalCost, setTotalCost] = useState(0);
  const [pinnedFiles, setPinnedFiles] = useState<readonly string[]>([]);
  const [agents, setAgents] = useState<readonly AgentRecord[]>(() => readAgents(store, initial.folder));
  const [isDeploying, setIsDeploying] = useState(false);
  const [squad, setSquad] = useState(initial.squad);
  const [briefing, setBriefing] = useState('');
  const [selectedFile, setSelectedFile] = useState('');

  // The agent list belongs to a folder: a new folder brings its own stored list (with no
  // agent still working) and no selected file. Adjusted while rendering, so no effect
  // ever sees the new folder with the old folder's agents.
  const [agentsFolder, setAgentsFolder] = useState(initial.folder);
  if (agentsFolder !== folder) {
    setAgentsFolder(folder);
    setAgents(readAgents(store, folder));
    setSelectedFile('');
  }

  usePersisted(store, folderKey(KEYS.activeAgents, folder), JSON.stringify(agents));

  // The back end launches agents with this effort; it hears of every change.
  useEffect(() => {
    atStartup(StartupStage.Effort, () => {
      invoke('set_effort', { effort: selectedEffort }).catch(() => {});
    });
  }, [selectedEffort]);

  const latest = useRef<LatestState>({ folder, agents, costLimit, costLimitEnabled, isDeploying });
  latest.current = { folder, agents, costLimit, costLimitEnabled, isDeploying };

  const cost = useRef<CostState>(EMPTY_COST);
  const recordTokenUsage = useCallback((payload: TokenUsagePayload) => {
    const { costLimit: limit, costLimitEnabled: enabled } = latest.current;
    const update = applyTokenUsage(cost.current, payload, limit, enabled);
    if (!update.changed) return false;
    cost.current = update.state;
    setTotalCost(update.state.total);
    return update.crossedLimit;
  }, []);
  const resetCostTracking = useCallback(() => {
    cost.current = EMPTY_COST;
    setTotalCost(0);
  }, []);

  const value = useMemo<AppState>(
    () => ({
      ...prefs,
      ...setters,
      totalCost,
      pinnedFiles,
      setPinnedFiles,
      agents,
      setAgents,
      isDeploying,
      setIsDeploying,
      squad,
      setSquad,
      briefing,
      setBriefing,
      selectedFile,
      setSelectedFile,
      recordTokenUsage,
      resetCostTracking,
      latest,
    }),
    [prefs, setters, totalCost, pinnedFiles, agents, isDeploying, squad, briefing, selectedFile, recordTokenUsage, resetCostTracking],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
