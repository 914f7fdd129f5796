// Records the back end returns, member names as sent (snake_case).

// The records the back end declares as such (its database records) are generated from
// those declarations; the shapes below are built by their handlers directly.
export type {
  AgentRecord,
  ChatMessage,
  MetricsGroup,
  MetricsSummary,
  SquadAgentRun,
  SquadRun,
} from './records.gen';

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
/** What `stat_file` tells of a file: enough to see that it changed since it was read. */
export interface FileStat {
  size: number;
  /** The last change, in milliseconds since the epoch (with a fraction). */
  modified_ms: number;
}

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
