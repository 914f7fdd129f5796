import { describe, expect, it } from 'vitest';

import {
  LINES,
  NO_LINE,
  PLACEHOLDERS,
  fillTemplate,
  joinLine,
  pickLine,
  pingpongScoreLine,
  placeholdersOf,
  settleTexts,
  timeOfDayLine,
  weekTimeOf,
  type SettleInput,
} from './lines';

/** A source that always returns the given value (0 starts at the first template). */
const fixed = (r: number) => () => r;

describe('LINES', () => {
  // [list, length, first, last]
  const cases: [string, readonly string[], number, string, string][] = [
    ['invite.tv', LINES.invite.tv, 4, 'Bora ver TV? 📺', 'Bora ver um pouco de TV?'],
    ['invite.futebol', LINES.invite.futebol, 3, 'Vai começar o jogo! ⚽', 'Tá passando o clássico! ⚽'],
    ['invite.novela', LINES.invite.novela, 2, 'Tá passando a novela! 📺', 'Bora ver o capítulo de hoje?'],
    ['invite.desenho', LINES.invite.desenho, 2, 'Tá passando desenho! 😄', 'Bora ver desenho?'],
    ['invite.videogame', LINES.invite.videogame, 3, 'Bora uma partida no videogame? 🎮', 'Videogame? Melhor de três!'],
    ['invite.arcade', LINES.invite.arcade, 3, 'Fliperama? 👾', 'Bora no fliperama?'],
    ['invite.pingpong', LINES.invite.pingpong, 3, 'Pingue-pongue? 🏓', 'Vem jogar ping-pong!'],
    ['invite.pingpongRival', LINES.invite.pingpongRival, 2, 'Vem tomar uma surra no ping-pong 😏', 'Revanche no ping-pong? 🏓'],
    ['invite.kitchen', LINES.invite.kitchen, 3, 'Bora tomar um café? ☕', 'Bora dar uma pausa na copa?'],
    ['invite.kitchenGossip', LINES.invite.kitchenGossip, 2, 'Tenho uma fofoca… 👀', 'Copa. Agora. Tenho novidade 👀'],
    ['invite.talk', LINES.invite.talk, 4, 'E aí, tudo certo?', 'Opa, {nome}! Beleza?'],
    ['invite.rps', LINES.invite.rps, 3, 'Jokenpô valendo 🪙{v}?', 'Pedra, papel e tesoura? 🪙{v}!'],
    ['invite.rpsHonor', LINES.invite.rpsHonor, 2, 'Jokenpô? Só pela honra 😅', 'Jokenpô valendo nada?'],
    ['invite.mirror', LINES.invite.mirror, 2, 'Bora dar um tapa no visual? 💄', 'Espelho? Preciso me arrumar ✨'],
    ['accept.plain', LINES.accept.plain, 7, 'Bora!', 'Demorou!'],
    ['accept.bet', LINES.accept.bet, 4, 'Fechado! 🤝', 'Aceito!'],
    ['accept.betEconomia', LINES.accept.betEconomia, 2, 'Aposta? Só um pouquinho 💰', 'Valendo pouco, hein'],
    ['accept.honour', LINES.accept.honour, 2, 'Tô liso 😅 Só pela honra!', 'Sem 🪙… valendo nada?'],
    ['accept.woken', LINES.accept.woken, 3, 'Hã? Ah… bora 😴', 'Cinco minutinhos… tá, bora.'],
    ['tv.goal', LINES.tv.goal, 4, 'GOOOL! ⚽', 'Que golaço!'],
    ['tv.nearMiss', LINES.tv.nearMiss, 4, 'Uuuuh! 😱', 'Perdeu essa?!'],
    ['tv.goalAgainst', LINES.tv.goalAgainst, 4, 'Ah não! Gol deles 😩', 'Não acredito…'],
    ['tv.football', LINES.tv.football, 6, 'Juiz ladrão! 😤', 'Tá jogando muito!'],
    ['tv.twist', LINES.tv.twist, 4, 'Não acredito! 😱', 'Mentira!!'],
    ['tv.romance', LINES.tv.romance, 3, 'Esse casal! 😍', 'Que romance…'],
    ['tv.soap', LINES.tv.soap, 4, 'Shhh, vai começar!', 'Amanhã é o último capítulo!'],
    ['tv.cartoonLaugh', LINES.tv.cartoonLaugh, 4, 'KKKKK 😂', 'Esse desenho é demais!'],
    ['tv.cartoon', LINES.tv.cartoon, 3, 'Eu assistia isso criança!', 'Olha a cara dele 😂'],
    ['tv.end', LINES.tv.end, 4, 'Bom demais!', 'Valeu a pausa!'],
    ['game.trash', LINES.game.trash, 8, 'Vou te passar! 🏎️', 'Olha essa!'],
    ['game.roundWon', LINES.game.roundWon, 3, 'Ganhei essa! 🏆', 'Toma!'],
    ['game.cheer', LINES.game.cheer, 4, 'Vai, {nome}!', 'Aperta o botão!'],
    ['pingpong.point', LINES.pingpong.point, 5, 'Ponto! 🏓', 'Defende essa!'],
    ['pingpong.cheer', LINES.pingpong.cheer, 4, 'Boa!', 'Que ralo!'],
    ['pingpong.final', LINES.pingpong.final, 2, '{a} a {b}! 🏆', 'Ganhei de {a} a {b}! 🏆'],
    ['rps.count', LINES.rps.count, 3, 'Jo…', 'Pô!'],
    ['rps.tie', LINES.rps.tie, 3, 'Empate! De novo!', 'De novo!'],
    ['rps.winStake', LINES.rps.winStake, 5, 'Ganhei! 💰', 'Sabia!'],
    ['rps.winHonour', LINES.rps.winHonour, 3, 'Ganhei! 😎', 'Hoje é meu dia!'],
    ['rps.loss', LINES.rps.loss, 5, 'Não valeu!', 'Era pra ser pedra!'],
    ['rps.rematch', LINES.rps.rematch, 3, 'Revanche!', 'De novo, valendo!'],
    ['rps.stalemate', LINES.rps.stalemate, 2, 'Deixa quieto 😅', 'Empatamos, então.'],
    ['rps.watcher', LINES.rps.watcher, 4, 'KKKKK', 'Paga!'],
    ['mirror.alone', LINES.mirror.alone, 6, 'Arrasei ✨', 'Pronto pra próxima reunião ✨'],
    ['mirror.lipstick', LINES.mirror.lipstick, 2, 'Batom perfeito 💄', 'Agora sim 💋'],
    ['mirror.pair', LINES.mirror.pair, 4, 'Empresta o pente?', 'Tá arrasando!'],
    ['topics.fofoca', LINES.topics.fofoca, 5, 'Viram o commit de {nome}? 👀', 'Sabia que {nome} aposta tudo no jokenpô?'],
    ['topics.work', LINES.topics.work, 8, 'Meu build passou de primeira 😎', 'Refatorei {sala} inteiro hoje'],
    ['topics.cafeina', LINES.topics.cafeina, 3, 'Esse café tá forte!', 'Sem café não compila ☕'],
    ['topics.piadas', LINES.topics.piadas, 5, 'Funciona na minha máquina! 😂', 'Meu código não tem bug, tem feature surpresa'],
    ['topics.esporte', LINES.topics.esporte, 2, 'Viu o jogo ontem? ⚽', 'Bora correr no fim de semana?'],
    ['topics.series', LINES.topics.series, 2, 'Viram o último episódio? 📺', 'Sem spoiler, por favor!'],
    ['topics.games', LINES.topics.games, 2, 'Zerei aquele jogo ontem 🎮', 'Bora jogar online hoje?'],
    ['topics.leitura', LINES.topics.leitura, 2, 'Tô lendo um livro ótimo 📚', 'Terminei aquele livro!'],
    ['topics.calma', LINES.topics.calma, 2, 'Respira… tudo vai compilar 🧘', 'Um passo de cada vez.'],
    ['topics.apostas', LINES.topics.apostas, 2, 'Quem topa um jokenpô depois? 🎲', 'Tô com sorte hoje 🍀'],
    ['topics.economia', LINES.topics.economia, 2, 'Tô juntando 🪙 pra férias', 'Café de graça é o melhor café'],
    ['topics.generic', LINES.topics.generic, 4, 'E o fim de semana?', 'Tá tudo corrido hoje'],
    ['react', LINES.react, 10, 'KKKKK', 'Que isso!'],
    ['laugh', LINES.laugh, 3, 'KKKKK', '😂😂😂'],
    ['calledAway', LINES.calledAway, 4, 'Opa, me chamaram! 🏃', 'Ih, tenho que ir!'],
    ['catchphrases', LINES.catchphrases, 12, 'Bora!', 'Vai dar certo!'],
  ];

  it.each(cases)('%s has its lines', (_name, list, length, first, last) => {
    expect(list).toHaveLength(length);
    expect(list[0]).toBe(first);
    expect(list[list.length - 1]).toBe(last);
  });

  it('keeps the quoted joke with its straight quotes', () => {
    expect(LINES.topics.piadas[3]).toBe('Commit: "ajustes finais (agora vai)"');
  });

  it('writes the ellipsis as one character', () => {
    expect(LINES.rps.count[0]).toBe('Jo\u2026');
    expect(LINES.accept.woken.join('')).not.toContain('...');
  });

  it('uses only the known placeholders, all closed', () => {
    const all: string[] = [];
    const walk = (v: unknown): void => {
      if (typeof v === 'string') all.push(v);
      else if (v && typeof v === 'object') Object.values(v).forEach(walk);
    };
    walk(LINES);
    for (const t of all) {
      for (const p of placeholdersOf(t)) expect(PLACEHOLDERS).toContain(p);
      // A stray brace would mean a mistyped placeholder.
      expect(t.replace(/\{(nome|sala|v|a|b)\}/g, '')).not.toMatch(/[{}]/);
    }
  });
});

describe('fillTemplate', () => {
  it.each<[string, Parameters<typeof fillTemplate>[1], string | null]>([
    ['Ei, {nome}!', { nome: 'Ana' }, 'Ei, Ana!'],
    ['Aposto 🪙{v} no jokenpô!', { v: 15 }, 'Aposto 🪙15 no jokenpô!'],
    ['Ganhei de {a} a {b}! 🏆', { a: 5, b: 0 }, 'Ganhei de 5 a 0! 🏆'],
    ['{nome} e {nome}', { nome: 'Bia' }, 'Bia e Bia'],
    ['Bora!', {}, 'Bora!'],
    ['Ei, {nome}!', {}, null],
    ['Ei, {nome}!', { nome: '' }, null],
    ['Ganhei de {a} a {b}! 🏆', { a: 5 }, null],
    ['🪙{v}', { v: Number.NaN }, null],
    ['{x}', { nome: 'Ana' }, null],
  ])('%s with %j', (template, values, expected) => {
    expect(fillTemplate(template, values)).toBe(expected);
  });
});

describe('pickLine', () => {
  it.each<[string, readonly string[], Parameters<typeof pickLine>[1], number, string | null, string]>([
    ['takes the template at the random start', ['A', 'B', 'C'], {}, 0.5, null, 'B'],
    ['skips the line said last', ['A', 'B', 'C'], {}, 0.5, 'B', 'C'],
    ['wraps around the end of the list', ['A', 'B', 'C'], {}, 0.9, 'C', 'A'],
    ['compares the filled text with the last line', ['Ei, {nome}!', 'Oi'], { nome: 'Ana' }, 0, 'Ei, Ana!', 'Oi'],
    ['skips templates missing a value', ['Ei, {nome}!', 'Oi'], {}, 0, null, 'Oi'],
    ['falls back to the one usable line even when just said', ['Ei, {nome}!', 'Oi'], {}, 0, 'Oi', 'Oi'],
    ['falls back to a filled line equal to the last', ['{a} a {b}!'], { a: 5, b: 2 }, 0, '5 a 2!', '5 a 2!'],
    ['says "…" when nothing can be filled', ['Ei, {nome}!', '🪙{v}'], {}, 0.3, null, NO_LINE],
    ['says "…" for an empty list', [], {}, 0.3, null, NO_LINE],
  ])('%s', (_name, list, values, r, last, expected) => {
    expect(pickLine(list, values, fixed(r), last)).toBe(expected);
  });

  it('never repeats the last line when another is usable', () => {
    let seed = 1;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    let last: string | null = null;
    for (let i = 0; i < 200; i++) {
      const line = pickLine(LINES.game.cheer, {}, random, last);
      expect(line).not.toBe(last);
      expect(line).not.toContain('{');
      last = line;
    }
  });
});

describe('timeOfDayLine', () => {
  const SUN = 0, MON = 1, TUE = 2, FRI = 5, SAT = 6;
  const hm = (h: number, m: number) => h + m / 60;
  it.each<[string, number, number, string | null]>([
    ['Friday 11:59', FRI, hm(11, 59), 'Que fome… almoço? 🍽️'],
    ['Friday 12:00', FRI, 12, 'Sextou! 🎉'],
    ['Friday 21:00', FRI, 21, 'Sextou! 🎉'],
    ['Friday 8:00', FRI, 8, 'Bom dia! ☀️'],
    ['Monday 8:00', MON, 8, 'Segunda-feira, né…'],
    ['Monday 3:00', MON, 3, 'Segunda-feira, né…'],
    ['Monday 11:59', MON, hm(11, 59), 'Segunda-feira, né…'],
    ['Monday 12:00', MON, 12, 'Que fome… almoço? 🍽️'],
    ['Tuesday 5:59', TUE, hm(5, 59), null],
    ['Tuesday 6:00', TUE, 6, 'Bom dia! ☀️'],
    ['Tuesday 9:59', TUE, hm(9, 59), 'Bom dia! ☀️'],
    ['Tuesday 10:00', TUE, 10, null],
    ['Tuesday 10:59', TUE, hm(10, 59), null],
    ['Tuesday 11:00', TUE, 11, 'Que fome… almoço? 🍽️'],
    ['Tuesday 13:59', TUE, hm(13, 59), 'Que fome… almoço? 🍽️'],
    ['Tuesday 14:00', TUE, 14, null],
    ['Saturday 19:59', SAT, hm(19, 59), null],
    ['Saturday 20:00', SAT, 20, 'Ainda aqui a essa hora? 🌙'],
    ['Sunday 4:59', SUN, hm(4, 59), 'Ainda aqui a essa hora? 🌙'],
    ['Sunday 5:00', SUN, 5, null],
  ])('%s', (_name, day, hour, expected) => {
    expect(timeOfDayLine({ day, hour })).toBe(expected);
  });
});

describe('weekTimeOf', () => {
  it('reads the local weekday and fractional hour', () => {
    // 1 January 2027 is a Friday.
    expect(weekTimeOf(new Date(2027, 0, 1, 12, 30))).toEqual({ day: 5, hour: 12.5 });
    expect(timeOfDayLine(weekTimeOf(new Date(2027, 0, 1, 12, 30)))).toBe('Sextou! 🎉');
  });
});

describe('joinLine', () => {
  it.each([
    ['tv', 'Posso ver junto? 📺'],
    ['kitchen', 'Tem lugar pra mais um? ☕'],
    ['videogame', 'Quem tá ganhando?'],
    ['rps', 'Quem tá ganhando?'],
  ] as const)('%s', (kind, line) => {
    expect(joinLine(kind)).toBe(line);
  });
});

describe('pingpongScoreLine', () => {
  it('gives the speaker\'s points first', () => {
    expect(pingpongScoreLine(3, 1)).toBe('3 × 1 🏓');
  });
});

describe('settleTexts', () => {
  const base = { winnerName: 'Bia', loserName: 'Ana' };
  it.each<[SettleInput, string, string, string]>([
    [{ ...base, kind: 'rps', amount: 10 }, 'Perdeu no jokenpô para Bia', 'Ganhou no jokenpô de Ana', 'ganhou 🪙10 de Ana no jokenpô'],
    [{ ...base, kind: 'rps', amount: 0 }, 'Perdeu no jokenpô para Bia', 'Ganhou no jokenpô de Ana', 'venceu Ana no jokenpô'],
    [
      { ...base, kind: 'pingpong', amount: 15, score: [3, 5] },
      'Perdeu no pingue-pongue (5 a 3) para Bia',
      'Ganhou no pingue-pongue (5 a 3) de Ana',
      'ganhou 🪙15 de Ana no pingue-pongue (5 a 3)',
    ],
    [{ ...base, kind: 'videogame', amount: 0, score: [2, 1] }, 'Perdeu no videogame (2 a 1) para Bia', 'Ganhou no videogame (2 a 1) de Ana', 'venceu Ana no videogame (2 a 1)'],
    [{ ...base, kind: 'arcade', amount: 5, score: [1, 0] }, 'Perdeu no fliperama para Bia', 'Ganhou no fliperama de Ana', 'ganhou 🪙5 de Ana no fliperama'],
    [{ ...base, kind: 'kitchen', amount: 5 }, 'Perdeu na aposta para Bia', 'Ganhou na aposta de Ana', 'ganhou 🪙5 de Ana na aposta'],
  ])('%j', (input, from, to, event) => {
    expect(settleTexts(input)).toEqual({ from, to, event });
  });
});
