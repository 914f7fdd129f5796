// Small pixel sprites: the icons shown above heads, particles, the characters' shadow and
// the selection rings. Each is painted once.

import type { HeadIcon } from '../world/types';
import { makeSurface, rect, type Ctx2D, type Surface } from './surface';

export const ICON_SIZE = 12;

/** Draws a picture given as rows of characters; each character picks a colour ('.' = none). */
function pixels(ctx: Ctx2D, rows: readonly string[], colors: Record<string, string>, ox = 0, oy = 0): void {
  for (let y = 0; y < rows.length; y++) {
    const row = rows[y]!;
    for (let x = 0; x < row.length; x++) {
      const c = colors[row[x]!];
      if (c) rect(ctx, c, ox + x, oy + y, 1, 1);
    }
  }
}

const DISC = ['..oooooooo..', '.owwwwwwwwo.', 'owwwwwwwwwwo', 'owwwwwwwwwwo', 'owwwwwwwwwwo', 'owwwwwwwwwwo', 'owwwwwwwwwwo', 'owwwwwwwwwwo', 'owwwwwwwwwwo', 'owwwwwwwwwwo', '.owwwwwwwwo.', '..oooooooo..'];

/** A hand (10 × 9, `s` its outline, `S` skin) on the white disc, one pixel in from the left and top. */
function handIcon(hand: readonly string[]): { rows: string[]; colors: Record<string, string> } {
  const rows = DISC.map((row, y) => {
    const h = y >= 1 && y <= 9 ? hand[y - 1]! : '';
    let out = '';
    for (let x = 0; x < row.length; x++) {
      const c = x >= 1 && x <= 10 ? h[x - 1] : undefined;
      out += c && c !== '.' ? c : row[x]!;
    }
    return out;
  });
  return { rows, colors: { o: '#4a4452', w: '#ffffff', s: '#8a5238', S: '#f0c09a' } };
}

const ICONS: Record<HeadIcon, { rows: string[]; colors: Record<string, string> }> = {
  zzz: {
    rows: ['.......kkkk.', '.........k..', '........k...', '.......kkkk.', '...kkk......', '....k.......', '...kkk......', 'kk..........', '.k..........', 'kk..........'],
    colors: { k: '#dfe8ff' },
  },
  star: {
    rows: ['.....o......', '....oyo.....', '....oyo.....', 'oooooyyoooo.', '.oyyyyyyyo..', '..oyyyyyo...', '..oyyoyyo...', '.oyyo.oyyo..', '.ooo...ooo..'],
    colors: { o: '#a8741a', y: '#ffd34d' },
  },
  trophy: {
    rows: ['.oooooooo...', 'oyyyyyyyyo..', 'oyoyyyyoyo..', 'oyoyyyyoyo..', '.oyyyyyyo...', '..oyyyyo....', '...oyyo.....', '....oo......', '...oyyo.....', '..oooooo....'],
    colors: { o: '#a8741a', y: '#ffc83d' },
  },
  sparkle: {
    rows: ['.....w......', '.....w......', '....wyw.....', 'wwwwyyywwww.', '....wyw.....', '.....w...w..', '.....w..wyw.', '.........w..'],
    colors: { w: '#ffffff', y: '#fff3a0' },
  },
  heart: {
    rows: ['.rr...rr....', 'rppr.rppr...', 'rpwpr.ppr...', 'rpppppppr...', '.rpppppr....', '..rpppr.....', '...rpr......', '....r.......'],
    colors: { r: '#a8243a', p: '#ff5f7f', w: '#ffd0da' },
  },
  coin: {
    rows: ['..oooooo....', '.oyyyyyyo...', 'oyywyyyyyo..', 'oyyyooyyyo..', 'oyyoyyyyyo..', 'oyyyooyyyo..', 'oyyyyyoyyo..', 'oyyyooyyyo..', '.oyyyyyyo...', '..oooooo....'],
    colors: { o: '#a8741a', y: '#ffd34d', w: '#fff6c0' },
  },
  check: {
    rows: ['..gggggggg..', '.gGGGGGGGGg.', 'gGGGGGGGwGGg', 'gGGGGGGwwGGg', 'gGwGGGwwGGGg', 'gGwwGwwGGGGg', 'gGGwwwGGGGGg', '.gGGwGGGGGg.', '..gggggggg..'],
    colors: { g: '#1f7a3a', G: '#48c870', w: '#ffffff' },
  },
  box: {
    rows: ['.oooooooooo.', 'obbbbllbbbbo', 'obbbbllbbbbo', 'oooooooooooo', 'oBBBBllBBBBo', 'oBBBBllBBBBo', 'oBBBBBBBBBBo', 'oBBBBBBBBBBo', 'oooooooooooo'],
    colors: { o: '#6a4424', b: '#d9a066', B: '#c08a52', l: '#f0d8a8' },
  },
  coffee: {
    rows: ['...w..w.....', '..w..w......', '...w..w.....', '.oooooooo...', '.owwwwwwooo.', '.owwwwwwo.o.', '.owwwwwwooo.', '.owwwwwwo...', '..oooooo....'],
    colors: { o: '#5a3a24', w: '#f4efe6' },
  },
  music: {
    rows: ['....bbbbbb..', '....bbbbbb..', '....b....b..', '....b....b..', '....b....b..', '..bbb..bbb..', '.bbbb.bbbb..', '.bbb..bbb...'],
    colors: { b: '#6a4cff' },
  },
  idea: {
    rows: ['...oooooo...', '..oyyyyyyo..', '.oyywyyyyyo.', '.oywyyyyyyo.', '.oyyyyyyyyo.', '..oyyyyyyo..', '...oyyyyo...', '....gggg....', '....gggg....', '.....gg.....'],
    colors: { o: '#a8741a', y: '#ffe680', w: '#ffffff', g: '#8a8f98' },
  },
  // The hands come on a white disc, so that the skin reads over any floor or wall.
  hand_rock: handIcon([
    '..........',
    '...ssss...',
    '..sSsSsSs.',
    '.sSSsSsSSs',
    '.sSSSSSSSs',
    '.ssssSSSSs',
    '.sSSSsSSSs',
    '..sSSSSSs.',
    '...sssss..',
  ]),
  hand_paper: handIcon([
    '..s.s.s.s.',
    '.sSsSsSsSs',
    '.sSsSsSsSs',
    'ssSSSSSSSs',
    'sSsSSSSSSs',
    '.sSSSSSSSs',
    '..sSSSSSs.',
    '...sssss..',
    '..........',
  ]),
  hand_scissors: handIcon([
    '.ss....ss.',
    '.sSs..sSs.',
    '..sSssSs..',
    '..ssSSss..',
    '.ssSSSSsss',
    '.sSSSSSsSs',
    '.sSSSSSSSs',
    '..sSSSSSs.',
    '...sssss..',
  ]),
};

export class IconSprites {
  private readonly icons = new Map<HeadIcon, Surface>();
  private shadowSprite: Surface | null = null;
  private readonly rings = new Map<string, Surface>();
  private readonly confetti: Surface[] = [];
  private glowSprite: Surface | null = null;

  icon(kind: HeadIcon): Surface {
    let s = this.icons.get(kind);
    if (!s) {
      const { canvas, ctx } = makeSurface(ICON_SIZE, ICON_SIZE);
      const def = ICONS[kind];
      pixels(ctx, def.rows, def.colors);
      s = canvas;
      this.icons.set(kind, s);
    }
    return s;
  }

  /** 14 × 5 soft shadow under standing feet. */
  shadow(): Surface {
    if (!this.shadowSprite) {
      const { canvas, ctx } = makeSurface(14, 5);
      rect(ctx, 'rgba(0,0,0,0.22)', 2, 0, 10, 5);
      rect(ctx, 'rgba(0,0,0,0.22)', 0, 1, 14, 3);
      this.shadowSprite = canvas;
    }
    return this.shadowSprite;
  }

  /** 20 × 8 ring drawn under the feet of a selected or hovered character. */
  ring(color: string): Surface {
    let s = this.rings.get(color);
    if (!s) {
      const { canvas, ctx } = makeSurface(20, 8);
      const rows = ['.....xxxxxxxxxx.....', '..xxx..........xxx..', '.x................x.', 'x..................x', 'x..................x', '.x................x.', '..xxx..........xxx..', '.....xxxxxxxxxx.....'];
      pixels(ctx, rows, { x: color });
      s = canvas;
      this.rings.set(color, s);
    }
    return s;
  }

  /** Confetti pieces (3 × 2) in the party colours. */
  confettiPiece(i: number): Surface {
    if (!this.confetti.length) {
      for (const c of ['#ff5f7f', '#ffd34d', '#5fe3ff', '#7fff8f', '#b98cff', '#ff9f43']) {
        const { canvas, ctx } = makeSurface(3, 2);
        rect(ctx, c, 0, 0, 3, 2);
        this.confetti.push(canvas);
      }
    }
    return this.confetti[i % this.confetti.length]!;
  }

  /** A warm round glow (64 × 64) for lamps at night, drawn additively. */
  glow(): Surface {
    if (!this.glowSprite) {
      const { canvas, ctx } = makeSurface(64, 64);
      const g = ctx.createRadialGradient(32, 32, 2, 32, 32, 32);
      g.addColorStop(0, 'rgba(255, 220, 150, 0.55)');
      g.addColorStop(0.5, 'rgba(255, 200, 120, 0.18)');
      g.addColorStop(1, 'rgba(255, 200, 120, 0)');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, 64, 64);
      this.glowSprite = canvas;
    }
    return this.glowSprite;
  }

  count(): number {
    return this.icons.size + this.rings.size + this.confetti.length + (this.shadowSprite ? 1 : 0) + (this.glowSprite ? 1 : 0);
  }
}
