// Reading the squads map back from storage: the built-in squads always come first and
// always win; a stored entry survives only when it is a well-formed user squad.
import { BUILTIN_SQUADS, type SquadMember, type SquadsMap } from './templates';

/** Identifiers under which older versions stored their templates; never user squads. */
export const LEGACY_TEMPLATE_IDS: readonly string[] = [
  'app_factory',
  'tdd_bugfix',
  'api_first_feature',
  'adversarial_hardening',
  'perf_optimizer',
  'fullstack_feature',
  'security_audit',
  'refactor_engine',
  'devops_docs',
  'end_to_end_delivery',
  'cinema_site',
];

const BUILTIN_NAMES = new Set(BUILTIN_SQUADS.map((s) => s.name));

export function isBuiltinSquadName(name: string): boolean {
  return BUILTIN_NAMES.has(name);
}

export function builtinSquadsMap(): SquadsMap {
  const map: SquadsMap = {};
  for (const s of BUILTIN_SQUADS) map[s.name] = s.members.map((m) => ({ ...m }));
  return map;
}

export function isValidMember(value: unknown): value is SquadMember {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const m = value as Record<string, unknown>;
  if (typeof m.role !== 'string' || m.role.trim() === '') return false;
  if (typeof m.prompt !== 'string' || m.prompt.trim() === '') return false;
  if (m.phase !== undefined && !(Number.isInteger(m.phase) && (m.phase as number) > 0)) return false;
  if (m.dependsOn !== undefined) {
    if (!Array.isArray(m.dependsOn) || !m.dependsOn.every((d) => typeof d === 'string')) return false;
  }
  return true;
}

/**
 * The squads map to start with, given the parsed stored value (undefined when missing or
 * unreadable): the built-ins, then every stored user squad that passes the checks.
 */
export function mergeStoredSquads(stored: unknown): SquadsMap {
  const map = builtinSquadsMap();
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return map;
  for (const [name, members] of Object.entries(stored as Record<string, unknown>)) {
    if (BUILTIN_NAMES.has(name) || LEGACY_TEMPLATE_IDS.includes(name)) continue;
    if (!Array.isArray(members) || !members.every(isValidMember)) continue;
    map[name] = members.map((m) => ({ ...m }));
  }
  return map;
}
