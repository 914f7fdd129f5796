// The order in which a squad's members run. A member's level is its phase (or its position
// when it has none), pushed past every role it depends on; members of one level run
// together, the levels one after another. A dependency therefore always finished, and
// finished well, before its dependants start: any failure stops the run after its level.
import type { SquadMember } from './templates';

export interface PhaseLevel {
  /** The level number, as shown to the reviewer ("Fase <level>"). */
  level: number;
  /** The members of this level, in definition order. */
  members: SquadMember[];
}

export function cycleMessage(role: string): string {
  return `Dependência cíclica envolvendo "${role}".`;
}

export function missingDependencyMessage(dependency: string, role: string): string {
  return `Dependência "${dependency}" de "${role}" não existe.`;
}

/** Throws with `cycleMessage` or `missingDependencyMessage` when the squad cannot be ordered. */
export function memberLevels(members: readonly SquadMember[]): number[] {
  const indexByRole = new Map<string, number>();
  members.forEach((m, i) => {
    if (!indexByRole.has(m.role)) indexByRole.set(m.role, i);
  });
  const memo = new Map<string, number>();
  const inProgress = new Set<string>();

  const levelOf = (index: number): number => {
    const member = members[index]!;
    const known = memo.get(member.role);
    if (known !== undefined) return known;
    if (inProgress.has(member.role)) throw new Error(cycleMessage(member.role));
    inProgress.add(member.role);
    let level = member.phase ?? index + 1;
    for (const dependency of member.dependsOn ?? []) {
      const at = indexByRole.get(dependency);
      if (at === undefined) throw new Error(missingDependencyMessage(dependency, member.role));
      level = Math.max(level, levelOf(at) + 1);
    }
    inProgress.delete(member.role);
    memo.set(member.role, level);
    return level;
  };

  return members.map((_, i) => levelOf(i));
}

/** The members grouped by level, the groups in ascending level order. */
export function phaseLevels(members: readonly SquadMember[]): PhaseLevel[] {
  const levels = memberLevels(members);
  const groups = new Map<number, SquadMember[]>();
  members.forEach((m, i) => {
    const level = levels[i]!;
    const group = groups.get(level);
    if (group) group.push(m);
    else groups.set(level, [m]);
  });
  return [...groups.entries()].sort(([a], [b]) => a - b).map(([level, group]) => ({ level, members: group }));
}
