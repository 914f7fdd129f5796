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

export interface GraphifyNode {
  id: string;
  label: string;
  file_type: string | null;
  source_file: string | null;
  source_location: string | null;
  community: number | null;
  community_name: string | null;
}

export interface GraphifyEdge {
  /** Node ids; an edge may name an id no node has. */
  source: string;
  target: string;
  relation: string | null;
  confidence: string | null;
  weight: number | null;
}

export interface GraphifyGraph {
  nodes: GraphifyNode[];
  edges: GraphifyEdge[];
}

export interface GraphifyRunResult {
  success: true;
  message: string;
  nodes_count: number;
  edges_count: number;
}

/** What detect_workspace_server finds in a folder. */
export interface WorkspaceServerDetection {
  project_type: 'vite' | 'next' | 'node' | 'static' | 'unknown';
  has_index_html: boolean;
  has_package_json: boolean;
  /** Names of package.json's scripts, in byte order. */
  package_scripts: string[];
  /** The running preview server's port, when it belongs to this folder. */
  active_port: number | null;
  is_server_running: boolean;
  /** "" (the folder itself), "dist", "public" or "build"; null without an index.html. */
  static_root: string | null;
}
