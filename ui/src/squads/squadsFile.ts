// Squads as a JSON file, to move them between machines or share them: the whole map goes
// out; whatever well-formed squads a file holds come in over the current map.
import { errorText } from '../common/errors';
import { isValidMember, mergeSquads } from './storedSquads';
import type { SquadMember, SquadsMap } from './templates';

export function exportFileName(timeMs: number): string {
  return `tavrino-squads-${timeMs}.json`;
}

export function exportText(map: SquadsMap): string {
  return JSON.stringify(map, null, 2);
}

export type ImportResult = { ok: true; squads: Array<[string, SquadMember[]]> } | { ok: false; message: string };

/** The squads of an imported file: every entry that is a non-empty list of valid members. */
export function parseSquadsFile(text: string): ImportResult {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (err) {
    return { ok: false, message: `Erro ao ler JSON: ${errorText(err)}` };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    return { ok: false, message: 'Formato inválido: o JSON deve conter um mapa de squads.' };
  }
  const squads: Array<[string, SquadMember[]]> = [];
  for (const [name, members] of Object.entries(parsed as Record<string, unknown>)) {
    if (Array.isArray(members) && members.length > 0 && members.every(isValidMember)) squads.push([name, members]);
  }
  if (squads.length === 0) {
    return { ok: false, message: 'Formato inválido: nenhum squad válido com membros estruturados encontrado.' };
  }
  return { ok: true, squads };
}

/**
 * The map after an import. Same names are replaced, built-in ones too: the imported
 * definition is what the user asked for in this session, and the next start brings the
 * program's own definitions back.
 */
export function applyImport(map: SquadsMap, squads: Iterable<readonly [string, SquadMember[]]>): SquadsMap {
  return mergeSquads(map, squads);
}
