// A small world for the renderer's harness page: the real building layout with one team
// room, a pilot and nine colleagues doing a bit of everything, elevators, cars and the
// daylight of a chosen hour. It moves people along fixed loops; the real simulation lives
// in the world module.

import { fnv1a } from '../engine/random';
import type { SnapshotAgent } from '../types';
import { daylightAt } from '../world/daylight';
import { STREET } from '../world/geometry';
import { layoutBuilding } from '../world/layout';
import { generateTeamRoom, themeFor } from '../world/teamroom';
import type {
  Area, Car, CharacterView, Daylight, Elevator, Facing, HeldItem, HeadIcon, Pose, Room, Spot, WorldView,
} from '../world/types';

export interface HarnessOptions {
  hour: number;
  effect: 'alarm' | 'party' | null;
  light: number;
  phase: 'building' | 'ready';
  visibility: number;
  seed: number;
}

interface Walker {
  c: CharacterView;
  path: Array<[number, number]>;
  speed: number;
}

function agent(id: string, name: string, kind: 'main' | 'sub', status: SnapshotAgent['status'], role: string): SnapshotAgent {
  return {
    id, kind, roomId: 'room:proj', name, look: fnv1a(id) & 1 ? 'f' : 'm', role, title: role, sessionId: id, account: 'T',
    status, startedAt: 0, lastEventAt: 0, statusSince: 0,
    stats: { toolCalls: 0, tokensIn: 0, tokensOut: 0, subagents: 0 }, tasks: [], recent: [], seed: fnv1a(id),
  };
}

export class HarnessWorld implements WorldView {
  readonly building;
  readonly areas: readonly Area[];
  readonly rooms = new Map<string, Room>();
  readonly characters = new Map<string, CharacterView>();
  readonly elevators: Elevator[] = [];
  readonly cars: Car[] = [];
  readonly socialView = undefined;
  now = 0;
  private readonly walkers: Walker[] = [];
  private readonly day: Daylight;
  private readonly room: Room;

  constructor(private readonly opt: HarnessOptions) {
    const theme = themeFor(opt.seed);
    const teamArea = generateTeamRoom('room:proj', 'TAVRINO SQUAD', 0, opt.seed, theme);
    const layout = layoutBuilding([{ slot: 0, area: teamArea }]);
    this.building = { columns: layout.columns, width: layout.width, height: layout.height, grid: layout.grid, version: 1 };
    this.areas = layout.areas;
    this.day = daylightAt(opt.hour);
    this.room = {
      id: 'room:proj', name: 'TAVRINO SQUAD', seed: opt.seed, slot: 0, theme, area: teamArea, phase: opt.phase, phaseStart: 0,
      listed: true, unlistedAt: 0, lightOn: opt.light > 0.5, lightSwitchedAt: 0, version: 1, ghost: false,
      light: opt.light, visibility: opt.visibility,
    };
    this.rooms.set(this.room.id, this.room);
    const reception = this.areas.find((a) => a.kind === 'reception')!;
    reception.spots.filter((s) => s.kind === 'elevator').forEach((spot, index) => {
      this.elevators.push({ index, spot, opening: index === 0 ? 4 : 0, holdUntil: 0, users: new Set(), nextFree: 0 });
    });
    for (const item of reception.wallItems) if (item.kind === 'elevator') item.state = item.x < 4 ? 4 : 1;
    this.populate(teamArea);
    this.cars.push(
      { x: 40, lane: 0, direction: 1, speed: 50, color: '#3f7fd8', kind: 'sedan' },
      { x: 520, lane: 1, direction: -1, speed: 42, color: '#f2f2f2', kind: 'van' },
      { x: 300, lane: 0, direction: 1, speed: 45, color: '#d94b4b', kind: 'taxi' },
    );
  }

  private add(id: string, name: string, kind: 'main' | 'sub', status: SnapshotAgent['status'], role: string, at: Spot | [number, number], pose: Pose, facing?: Facing, held: HeldItem = 'none', icon?: HeadIcon): CharacterView {
    const info = agent(id, name, kind, status, role);
    const spot = Array.isArray(at) ? null : at;
    const pos: [number, number] = spot ? [spot.x, spot.y] : (at as [number, number]);
    const c: CharacterView = {
      id, kind, name, look: info.look, role, title: role, status, roomId: 'room:proj', seed: info.seed,
      x: pos[0], y: pos[1],
      facing: facing ?? spot?.facing ?? 'down', pose, held, animTime: (info.seed % 1000) / 1000,
      seated: spot?.seated ?? false, depth: spot ? (spot.depth ?? spot.y) : pos[1], alpha: 1, hidden: false,
      mode: status === 'working' ? 'work' : 'idle', delivering: false, info,
    };
    if (status === 'waiting') c.waitingFor = 'precisa de você: aprovar o plano de migração';
    if (icon) c.icon = icon;
    this.characters.set(id, c);
    return c;
  }

  private populate(team: Area): void {
    const desks = team.spots.filter((s) => s.kind === 'desk').sort((a, b) => (a.rank ?? 0) - (b.rank ?? 0));
    const byKind = (area: Area | undefined, kind: Spot['kind']): Spot[] => (area ? area.spots.filter((s) => s.kind === kind) : []);
    const lounge = this.areas.find((a) => a.kind === 'lounge');
    const kitchen = this.areas.find((a) => a.kind === 'kitchen');
    const roles = ['Backend', 'Frontend', 'QA', 'DevOps', 'Docs'];
    const names = ['Ana', 'Bruno', 'Camila', 'Diego', 'Eduarda'];
    this.add('pilot', 'Piloto', 'main', 'working', 'Maestro / Orquestrador', desks[0]!, 'type');
    for (let i = 0; i < 4; i++) {
      const d = desks[i + 1];
      if (!d) break;
      const id = `m${i}`;
      const c = this.add(id, names[i]!, 'sub', i === 1 ? 'waiting' : 'working', roles[i]!, d, i === 1 ? 'raise_hand' : 'type');
      if (i === 2) c.speech = { text: 'Alguém viu o café?', until: Number.MAX_SAFE_INTEGER };
    }
    const sofa = byKind(lounge, 'sofa')[0];
    if (sofa) this.add('s1', 'Felipe', 'sub', 'idle', 'Pesquisa', sofa, 'sleep', undefined, 'none', 'zzz');
    const seat = byKind(kitchen, 'cafe_seat')[0];
    if (seat) this.add('s2', 'Gabriela', 'sub', 'idle', 'Design', seat, 'drink', undefined, 'coffee', 'coffee');
    const deliverer = this.add('s3', 'Heitor', 'sub', 'done', 'Relatórios', [desks[0]!.x + 16, desks[0]!.y + 18], 'talk', 'left', 'box', 'box');
    deliverer.delivering = true;
    // Two walkers along the corridor and into the kitchen.
    const w1 = this.add('w1', 'Isabela', 'sub', 'idle', 'Dados', [300, 14 * 16 + 11], 'walk', 'right', 'water');
    const w2 = this.add('w2', 'João', 'sub', 'working', 'Infra', [600, 15 * 16 + 11], 'walk', 'left', 'laptop');
    this.walkers.push(
      { c: w1, path: [[100, 235], [700, 235], [700, 250], [100, 250]], speed: 51.2 },
      { c: w2, path: [[640, 251], [420, 251], [420, 120], [640, 120]], speed: 51.2 },
    );
    if (this.opt.effect) {
      this.room.effect = { kind: this.opt.effect, text: this.opt.effect === 'alarm' ? 'Falha detectada no squad!' : 'Squad concluído com sucesso!', start: 0, end: 1e15, agentId: 'm0' };
    }
  }

  advance(dt: number, now: number): void {
    this.now = now;
    for (const c of this.characters.values()) c.animTime += dt;
    for (const w of this.walkers) {
      const [tx, ty] = w.path[0]!;
      const dx = tx - w.c.x;
      const dy = ty - w.c.y;
      const dist = Math.hypot(dx, dy);
      const step = w.speed * dt;
      if (dist <= step) {
        w.c.x = tx;
        w.c.y = ty;
        w.path.push(w.path.shift()!);
      } else {
        w.c.x += (dx / dist) * step;
        w.c.y += (dy / dist) * step;
        w.c.facing = Math.abs(dx) > Math.abs(dy) ? (dx > 0 ? 'right' : 'left') : dy > 0 ? 'down' : 'up';
      }
      w.c.depth = w.c.y;
    }
    const width = this.building.width * 16;
    for (const car of this.cars) {
      car.x += car.direction * car.speed * dt;
      if (car.x > width + STREET.margin + 40) car.x = -STREET.margin - 40;
      if (car.x < -STREET.margin - 40) car.x = width + STREET.margin + 40;
    }
    const team = this.room.area;
    for (const f of team.furniture) {
      if (f.kind !== 'desk' && f.kind !== 'desk_back') continue;
      f.screen = (f.tx + f.ty) % 3 === 0 ? 'idle' : 'code';
    }
    for (const a of this.areas) for (const f of a.furniture) if (f.kind === 'coffee_machine' || f.kind === 'toilet_stall') f.state = f.tx % 2;
  }

  daylight(): Daylight {
    return this.day;
  }
  isStill(): boolean {
    return false;
  }
  nextOutingIn(): number {
    return Infinity;
  }
}
