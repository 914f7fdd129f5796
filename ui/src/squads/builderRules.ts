// What the Squad Builder accepts. A user squad must be runnable as it is saved: every
// field filled, a name of its own, one member per role, and dependencies that name other
// members of the squad without going round in circles.
import { phaseLevels } from './phaseLevels';
import { isBuiltinSquadName } from './storedSquads';
import type { SquadMember } from './templates';

/** A member as the builder edits it. */
export interface MemberDraft {
  role: string;
  prompt: string;
  /** The entered phase; the member's position (from 1) is shown and used when absent. */
  phase?: number;
  /** The dependencies as typed: role names separated by commas. */
  dependsOn: string;
}

export const MIN_PHASE = 1;
export const MAX_PHASE = 10;

export function emptyDraft(): MemberDraft {
  return { role: '', prompt: '', dependsOn: '' };
}

/** The phase a builder field holds after the user typed `text` into it. */
export function parsePhaseInput(text: string): number {
  const value = Number.parseInt(text, 10);
  if (!Number.isFinite(value)) return MIN_PHASE;
  return Math.min(MAX_PHASE, Math.max(MIN_PHASE, value));
}

/** The phase shown for the member at `index`. */
export function shownPhase(draft: MemberDraft, index: number): number {
  return draft.phase ?? index + 1;
}

/** Comma-separated role names, trimmed, blanks dropped. */
export function parseDependsOn(text: string): string[] {
  return text
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

export type BuilderResult = { ok: true; name: string; members: SquadMember[] } | { ok: false; message: string };

/** Checks the builder's fields in order and stops at the first problem. */
export function validateSquadDraft(nameText: string, drafts: readonly MemberDraft[]): BuilderResult {
  const name = nameText.trim();
  if (name === '' || drafts.some((d) => d.role.trim() === '' || d.prompt.trim() === '')) {
    return { ok: false, message: 'Preencha todos os campos obrigatórios' };
  }
  if (isBuiltinSquadName(name)) {
    return { ok: false, message: `"${name}" é um nome reservado de squad padrão e não pode ser sobrescrito.` };
  }
  const roles = drafts.map((d) => d.role.trim());
  if (new Set(roles).size !== roles.length) {
    return { ok: false, message: 'Cada membro do squad deve possuir um papel exclusivo.' };
  }
  const dependencies = drafts.map((d) => parseDependsOn(d.dependsOn));
  for (let i = 0; i < drafts.length; i++) {
    if (dependencies[i]!.includes(roles[i]!)) {
      return { ok: false, message: `O papel "${roles[i]}" não pode depender de si mesmo.` };
    }
  }
  const known = new Set(roles);
  for (let i = 0; i < drafts.length; i++) {
    const missing = dependencies[i]!.find((d) => !known.has(d));
    if (missing !== undefined) {
      return { ok: false, message: `O papel "${roles[i]}" depende de "${missing}", que não existe no squad.` };
    }
  }
  const members: SquadMember[] = drafts.map((d, i) => ({
    role: roles[i]!,
    prompt: d.prompt.trim(),
    phase: shownPhase(d, i),
    ...(dependencies[i]!.length > 0 ? { dependsOn: dependencies[i]! } : {}),
  }));
  try {
    phaseLevels(members);
  } catch (err) {
    const message = err instanceof Error ? err.message : '';
    return { ok: false, message: message || 'Dependência cíclica detectada no squad.' };
  }
  return { ok: true, name, members };
}
