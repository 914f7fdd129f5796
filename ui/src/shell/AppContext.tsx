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
  readAgents,
  readPreferences,
  type AgentRecord,
  type Effort,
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

export function AppProvider({ children, store = storage }: { children: ReactNode; store?: SafeStorage }) {
  const [initial] = useState(() => readPreferences(store));

  const [folder, setFolder] = useState(initial.folder);
  const [model, setModel] = useState(initial.model);
  const [totalCost, setTotalCost] = useState(0);
  const [costLimit, setCostLimit] = useState(initial.costLimit);
  const [costLimitEnabled, setCostLimitEnabled] = useState(initial.costLimitEnabled);
  const [pinnedFiles, setPinnedFiles] = useState<readonly string[]>([]);
  const [agents, setAgents] = useState<readonly AgentRecord[]>(() => readAgents(store, initial.folder));
  const [isDeploying, setIsDeploying] = useState(false);
  const [squads, setSquads] = useState(initial.squads);
  const [squad, setSquad] = useState(initial.squad);
  const [briefing, setBriefing] = useState('');
  const [selectedEffort, setSelectedEffort] = useState(initial.selectedEffort);
  const [selectedFile, setSelectedFile] = useState('');
  const [activeTab, setActiveTab] = useState(initial.activeTab);
  const [interactiveQualityGate, setInteractiveQualityGate] = useState(initial.interactiveQualityGate);
  const [notificationsEnabled, setNotificationsEnabled] = useState(initial.notificationsEnabled);
  const [isSidebarCollapsed, setIsSidebarCollapsed] = useState(initial.isSidebarCollapsed);
  const [cavemanMode, setCavemanMode] = useState(initial.cavemanMode);
  const [ponytailMode, setPonytailMode] = useState(initial.ponytailMode);
  const [autoGraphify, setAutoGraphify] = useState(initial.autoGraphify);

  // The agent list belongs to a folder: a new folder brings its own stored list (with no
  // agent still working) and no selected file. Adjusted while rendering, so no effect
  // ever sees the new folder with the old folder's agents.
  const [agentsFolder, setAgentsFolder] = useState(initial.folder);
  if (agentsFolder !== folder) {
    setAgentsFolder(folder);
    setAgents(readAgents(store, folder));
    setSelectedFile('');
  }

  usePersisted(store, KEYS.folder, folder ? folder : null);
  usePersisted(store, KEYS.model, model);
  usePersisted(store, KEYS.costLimit, String(costLimit));
  usePersisted(store, KEYS.costLimitEnabled, String(costLimitEnabled));
  usePersisted(store, folderKey(KEYS.activeAgents, folder), JSON.stringify(agents));
  usePersisted(store, KEYS.squads, JSON.stringify(squads));
  usePersisted(store, KEYS.effort, selectedEffort);
  usePersisted(store, KEYS.activeTab, activeTab);
  usePersisted(store, KEYS.interactiveQualityGate, String(interactiveQualityGate));
  usePersisted(store, KEYS.notificationsEnabled, String(notificationsEnabled));
  usePersisted(store, KEYS.sidebarCollapsed, String(isSidebarCollapsed));
  usePersisted(store, KEYS.cavemanMode, String(cavemanMode));
  usePersisted(store, KEYS.ponytailMode, String(ponytailMode));
  usePersisted(store, KEYS.autoGraphify, String(autoGraphify));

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
      folder,
      setFolder,
      model,
      setModel,
      totalCost,
      costLimit,
      setCostLimit,
      costLimitEnabled,
      setCostLimitEnabled,
      pinnedFiles,
      setPinnedFiles,
      agents,
      setAgents,
      isDeploying,
      setIsDeploying,
      squads,
      setSquads,
      squad,
      setSquad,
      briefing,
      setBriefing,
      selectedEffort,
      setSelectedEffort,
      selectedFile,
      setSelectedFile,
      activeTab,
      setActiveTab,
      interactiveQualityGate,
      setInteractiveQualityGate,
      notificationsEnabled,
      setNotificationsEnabled,
      isSidebarCollapsed,
      setIsSidebarCollapsed,
      cavemanMode,
      setCavemanMode,
      ponytailMode,
      setPonytailMode,
      autoGraphify,
      setAutoGraphify,
      recordTokenUsage,
      resetCostTracking,
      latest,
    }),
    [
      folder,
      model,
      totalCost,
      costLimit,
      costLimitEnabled,
      pinnedFiles,
      agents,
      isDeploying,
      squads,
      squad,
      briefing,
      selectedEffort,
      selectedFile,
      activeTab,
      interactiveQualityGate,
      notificationsEnabled,
      isSidebarCollapsed,
      cavemanMode,
      ponytailMode,
      autoGraphify,
      recordTokenUsage,
      resetCostTracking,
    ],
  );

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
