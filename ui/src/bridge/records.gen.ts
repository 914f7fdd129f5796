// Generated from the back end's record declarations by gen_command_types. Do not edit.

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
