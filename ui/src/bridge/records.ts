// Records the back end returns, member names as sent (snake_case).

export interface AgentRecord {
  id: string;
  role: string;
  folder: string;
  status: string;
}

export interface ChatMessage {
  id: number;
  role: string;
  content: string;
  timestamp: string;
}

export interface SquadRun {
  id: string;
  briefing: string;
  squad_name: string;
  branch_name: string;
  folder: string;
  total_cost: number;
  total_tokens: number;
  status: string;
  /** Empty when unknown. */
  created_at: string;
}

export interface SquadAgentRun {
  id: string;
  squad_run_id: string;
  role: string;
  cost: number;
  tokens: number;
  status: string;
  created_at: string;
}

export interface MetricsGroup {
  name: string;
  count: number;
  total_cost: number;
  total_tokens: number;
}

export interface MetricsSummary {
  total_runs: number;
  total_cost: number;
  total_tokens: number;
  by_squad: MetricsGroup[];
  by_role: MetricsGroup[];
}

export interface DirEntry {
  name: string;
  path: string;
  /** False for symbolic links, even to directories. */
  is_dir: boolean;
  /** Null for files and for directories at the depth limit. */
  children: DirEntry[] | null;
}

export interface AgentModes {
  caveman: boolean;
  ponytail: boolean;
  auto_graphify: boolean;
}

export interface ClaudeCliStatus {
  installed: boolean;
  version: string | null;
  path: string | null;
  authenticated: boolean;
}

export interface ProviderHealth {
  provider: string;
  installed: boolean;
  version: string | null;
  executable: string;
}

export interface SearchResult {
  path: string;
  /** Matches wrapped in <b> and </b>, "..." at cuts. */
  snippet: string;
}

export interface GrepResult {
  file: string;
  line_number: number;
  line_text: string;
}
