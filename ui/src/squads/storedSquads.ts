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

/** Where the whole map (built-ins included) is kept between sessions. */
export const SQUADS_STORAGE_KEY = 'ade_squads';

/**
 * Sets one entry. Names come from files and storage, so a name such as "__proto__" must
 * become an ordinary entry rather than reach the object's prototype.
 */
export function setSquadEntry(map: SquadsMap, name: string, members: SquadMember[]): void {
  Object.defineProperty(map, name, { value: members, enumerable: true, writable: true, configurable: true });
}

export function builtinSquadsMap(): SquadsMap {
  const map: SquadsMap = {};
  for (const s of BUILTIN_SQUADS) setSquadEntry(map, s.name, s.members.map(copyMember));
  return map;
}

function copyMember(m: SquadMember): SquadMember {
  return { ...m, ...(m.dependsOn ? { dependsOn: [...m.dependsOn] } : {}) };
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
    setSquadEntry(map, name, members.map(copyMember));
  }
  return map;
}

/** The part of the interface's safe storage this module uses. */
export interface SquadStore {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

/** The squads map to start with; an unreadable stored value gives the built-ins alone. */
export function readSquadsMap(store: Pick<SquadStore, 'read'>): SquadsMap {
  const text = store.read(SQUADS_STORAGE_KEY);
  if (text === null) return builtinSquadsMap();
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return builtinSquadsMap();
  }
  return mergeStoredSquads(stored);
}

/** Stores the whole map; a storage failure costs only persistence, so it is only logged. */
export function writeSquadsMap(store: Pick<SquadStore, 'write'>, map: SquadsMap): void {
  try {
    store.write(SQUADS_STORAGE_KEY, JSON.stringify(map));
  } catch (err) {
    console.error('Erro ao salvar squads:', err);
  }
}

/** The map with `name` set to `members`: an existing entry keeps its place, a new one goes last. */
export function withSquad(map: SquadsMap, name: string, members: SquadMember[]): SquadsMap {
  return mergeSquads(map, [[name, members]]);
}

/** The map with every entry of `entries` set over it, in the same way as `withSquad`. */
export function mergeSquads(map: SquadsMap, entries: Iterable<readonly [string, SquadMember[]]>): SquadsMap {
  const next: SquadsMap = {};
  for (const [name, members] of Object.entries(map)) setSquadEntry(next, name, members);
  for (const [name, members] of entries) setSquadEntry(next, name, members.map(copyMember));
  return next;
}

/** The members a deploy of `name` runs: that squad's, else the first squad's, else none. */
export function squadMembersFor(map: SquadsMap, name: string): SquadMember[] {
  if (Object.prototype.hasOwnProperty.call(map, name)) return map[name]!;
  const first = Object.values(map)[0];
  return first ?? [];
}
