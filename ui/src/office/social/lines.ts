// Everything the office's people say to each other during their breaks, in one place, and
// the few rules that turn a list of templates into the line actually spoken.
//
// Templates may hold {nome} (a colleague's name), {sala} (a room name), {v} (the stake) and
// {a}/{b} (scores). A template is only usable when every placeholder it holds has a value.

import { randomInt, type Random } from '../engine/random';
import type { GatheringKind } from './kinds';

export const LINES = {
  invite: {
    tv: ['Bora ver TV? 📺', 'Sessão pipoca? 🍿', 'Vai começar o programa!', 'Bora ver um pouco de TV?'],
    futebol: ['Vai começar o jogo! ⚽', 'Bora ver o futebol?', 'Tá passando o clássico! ⚽'],
    novela: ['Tá passando a novela! 📺', 'Bora ver o capítulo de hoje?'],
    desenho: ['Tá passando desenho! 😄', 'Bora ver desenho?'],
    videogame: ['Bora uma partida no videogame? 🎮', 'Duvido você me ganhar 🎮', 'Videogame? Melhor de três!'],
    arcade: ['Fliperama? 👾', 'Aposto que bato teu recorde 👾', 'Bora no fliperama?'],
    pingpong: ['Pingue-pongue? 🏓', 'Bora uma partidinha? 🏓', 'Vem jogar ping-pong!'],
    pingpongRival: ['Vem tomar uma surra no ping-pong 😏', 'Revanche no ping-pong? 🏓'],
    kitchen: ['Bora tomar um café? ☕', 'Pausa pro café? ☕', 'Bora dar uma pausa na copa?'],
    kitchenGossip: ['Tenho uma fofoca… 👀', 'Copa. Agora. Tenho novidade 👀'],
    talk: ['E aí, tudo certo?', 'Ei, {nome}!', 'Bora trocar uma ideia?', 'Opa, {nome}! Beleza?'],
    rps: ['Jokenpô valendo 🪙{v}?', 'Aposto 🪙{v} no jokenpô!', 'Pedra, papel e tesoura? 🪙{v}!'],
    rpsHonor: ['Jokenpô? Só pela honra 😅', 'Jokenpô valendo nada?'],
    mirror: ['Bora dar um tapa no visual? 💄', 'Espelho? Preciso me arrumar ✨'],
  },
  accept: {
    plain: ['Bora!', 'Partiu!', 'Fechado! 🤝', 'Só se for agora!', 'Opa!', 'Já é!', 'Demorou!'],
    bet: ['Fechado! 🤝', 'Prepara o bolso 💰', 'Vai perder!', 'Aceito!'],
    betEconomia: ['Aposta? Só um pouquinho 💰', 'Valendo pouco, hein'],
    /** The inviter has no coins: a game for honour only. */
    honour: ['Tô liso 😅 Só pela honra!', 'Sem 🪙… valendo nada?'],
    woken: ['Hã? Ah… bora 😴', 'Acordei! Bora.', 'Cinco minutinhos… tá, bora.'],
  },
  tv: {
    goal: ['GOOOL! ⚽', 'É GOL!!', 'GOLAÇO! ⚽', 'Que golaço!'],
    nearMiss: ['Uuuuh! 😱', 'Na trave!', 'Quase!', 'Perdeu essa?!'],
    goalAgainst: ['Ah não! Gol deles 😩', 'Que fase…', 'Acorda, zaga!', 'Não acredito…'],
    football: ['Juiz ladrão! 😤', 'Que jogada!', 'Esse goleiro é bom demais', 'Bora, time!', 'Isso foi pênalti!', 'Tá jogando muito!'],
    twist: ['Não acredito! 😱', 'Eu sabia!', 'Que reviravolta!', 'Mentira!!'],
    romance: ['Esse casal! 😍', 'Finalmente! 😍', 'Que romance…'],
    soap: ['Shhh, vai começar!', 'Chora não… 😭', 'Esse vilão não presta', 'Amanhã é o último capítulo!'],
    cartoonLaugh: ['KKKKK 😂', 'Hahaha!', 'Muito bom 😂', 'Esse desenho é demais!'],
    cartoon: ['Eu assistia isso criança!', 'Clássico!', 'Olha a cara dele 😂'],
    end: ['Bom demais!', 'Amanhã tem mais 📺', 'Que episódio!', 'Valeu a pausa!'],
  },
  /** Video game and arcade. */
  game: {
    trash: ['Vou te passar! 🏎️', 'Que lag é esse?!', 'Combo! 💥', 'Não vale!', 'Tá fácil 😎', 'Só aquecendo…', 'Ninguém me para!', 'Olha essa!'],
    roundWon: ['Ganhei essa! 🏆', 'Uma a zero!', 'Toma!'],
    cheer: ['Vai, {nome}!', 'Uooou!', 'Que jogada!', 'Aperta o botão!'],
  },
  pingpong: {
    point: ['Ponto! 🏓', 'Toma!', 'Na quina!', 'Corta!', 'Defende essa!'],
    cheer: ['Boa!', 'Vai, {nome}!', 'Uooou!', 'Que ralo!'],
    /** {a} and {b}: the winner's and the loser's points. */
    final: ['{a} a {b}! 🏆', 'Ganhei de {a} a {b}! 🏆'],
  },
  rps: {
    /** Said in this order, one per count step. */
    count: ['Jo…', 'Ken…', 'Pô!'],
    tie: ['Empate! De novo!', 'Pensamos igual 😂', 'De novo!'],
    winStake: ['Ganhei! 💰', 'Hoje é meu dia!', 'Passa o 🪙!', 'Mole demais 😎', 'Sabia!'],
    winHonour: ['Ganhei! 😎', 'Sabia!', 'Hoje é meu dia!'],
    loss: ['Não valeu!', 'Sorte sua…', 'Meu dinheiro… 😭', 'Tá, tá…', 'Era pra ser pedra!'],
    rematch: ['Revanche!', 'Melhor de três!', 'De novo, valendo!'],
    /** After the third tie in a row. */
    stalemate: ['Deixa quieto 😅', 'Empatamos, então.'],
    watcher: ['KKKKK', 'Uou!', 'Eita!', 'Paga!'],
  },
  mirror: {
    alone: ['Arrasei ✨', 'Hoje eu tô on 😎', 'Cabelo no lugar ✅', 'Look aprovado ✨', 'Esse cabelo não colabora…', 'Pronto pra próxima reunião ✨'],
    lipstick: ['Batom perfeito 💄', 'Agora sim 💋'],
    pair: ['Empresta o pente?', 'Ficou ótimo!', 'Que tal?', 'Tá arrasando!'],
  },
  /** Kitchen and talk conversation, by the speaker's trait; `work` and `generic` for anyone. */
  topics: {
    fofoca: [
      'Viram o commit de {nome}? 👀',
      'Dizem que {sala} vai pro ar hoje…',
      '{nome} tá há horas no mesmo bug 🤫',
      'Ouvi dizer que vai ter pizza 🍕',
      'Sabia que {nome} aposta tudo no jokenpô?',
    ],
    work: [
      'Meu build passou de primeira 😎',
      'Esse bug em {sala} tá osso',
      'Deploy na sexta? 😈',
      'Quem mexeu no package-lock?!',
      'Os testes estão verdes ✅',
      'Tô esperando o review…',
      'Escrevi 300 linhas e apaguei 400',
      'Refatorei {sala} inteiro hoje',
    ],
    cafeina: ['Esse café tá forte!', 'Já é o quinto café ☕', 'Sem café não compila ☕'],
    piadas: [
      'Funciona na minha máquina! 😂',
      'Por que o dev foi ao médico? Muitos bugs 🐛',
      'Existem 10 tipos de pessoas… 😏',
      'Commit: "ajustes finais (agora vai)"',
      'Meu código não tem bug, tem feature surpresa',
    ],
    esporte: ['Viu o jogo ontem? ⚽', 'Bora correr no fim de semana?'],
    series: ['Viram o último episódio? 📺', 'Sem spoiler, por favor!'],
    games: ['Zerei aquele jogo ontem 🎮', 'Bora jogar online hoje?'],
    leitura: ['Tô lendo um livro ótimo 📚', 'Terminei aquele livro!'],
    calma: ['Respira… tudo vai compilar 🧘', 'Um passo de cada vez.'],
    apostas: ['Quem topa um jokenpô depois? 🎲', 'Tô com sorte hoje 🍀'],
    economia: ['Tô juntando 🪙 pra férias', 'Café de graça é o melhor café'],
    generic: ['E o fim de semana?', 'Preciso de férias 🏖️', 'Que dia, hein', 'Tá tudo corrido hoje'],
  },
  /** A listener's answer to a conversation line. */
  react: ['KKKKK', 'Sério?!', 'Não acredito 😮', 'Verdade!', 'Hahaha', 'Nem me fala…', '👀', 'Pois é', 'Mentira!', 'Que isso!'],
  /** Laughing aloud after a joke. */
  laugh: ['KKKKK', 'Hahaha!', '😂😂😂'],
  /** Leaving a gathering because its agent got work. */
  calledAway: ['Opa, me chamaram! 🏃', 'Fui! Trabalho chegou', 'Volto já!', 'Ih, tenho que ir!'],
  catchphrases: [
    'Bora!',
    'Partiu!',
    'Tá pago!',
    'É hoje!',
    'Simbora!',
    'Bora codar!',
    'Deu bom!',
    'Que isso!',
    'Show de bola!',
    'Tamo junto!',
    'Sem estresse.',
    'Vai dar certo!',
  ],
  /** A match player whose opponent left takes the win. */
  walkover: 'Ganhei por W.O.! 😎',
  /** Asking to join a running gathering. */
  join: {
    tv: 'Posso ver junto? 📺',
    kitchen: 'Tem lugar pra mais um? ☕',
    other: 'Quem tá ganhando?',
  },
  timeOfDay: {
    friday: 'Sextou! 🎉',
    monday: 'Segunda-feira, né…',
    morning: 'Bom dia! ☀️',
    lunch: 'Que fome… almoço? 🍽️',
    late: 'Ainda aqui a essa hora? 🌙',
  },
} as const;

/** The conversation topics; all but `work` and `generic` belong to a trait of the same name. */
export type TopicKey = keyof typeof LINES.topics;

/** What a character says when it asks to join a running gathering of this kind. */
export function joinLine(kind: GatheringKind): string {
  if (kind === 'tv') return LINES.join.tv;
  if (kind === 'kitchen') return LINES.join.kitchen;
  return LINES.join.other;
}

/** The values a template's placeholders are filled from; a missing one makes it unusable. */
export interface LineValues {
  nome?: string | undefined;
  sala?: string | undefined;
  v?: number | string | undefined;
  a?: number | string | undefined;
  b?: number | string | undefined;
}

export const PLACEHOLDERS = ['nome', 'sala', 'v', 'a', 'b'] as const;

/** The text said when no template of a list can be used. */
export const NO_LINE = '…';

const PLACEHOLDER = /\{([^{}]*)\}/g;

function valueOf(values: LineValues, key: string): string | undefined {
  let v: number | string | undefined;
  switch (key) {
    case 'nome': v = values.nome; break;
    case 'sala': v = values.sala; break;
    case 'v': v = values.v; break;
    case 'a': v = values.a; break;
    case 'b': v = values.b; break;
    default: return undefined;
  }
  if (v === undefined || v === null) return undefined;
  if (typeof v === 'number') return Number.isFinite(v) ? String(v) : undefined;
  // A blank name or room would leave a hole in the sentence ("Ei, !").
  return v === '' ? undefined : v;
}

/** The template with its placeholders filled, or null when one of them has no value. */
export function fillTemplate(template: string, values: LineValues): string | null {
  if (template.indexOf('{') < 0) return template;
  let missing = false;
  const text = template.replace(PLACEHOLDER, (_m, key: string) => {
    const v = valueOf(values, key);
    if (v === undefined) {
      missing = true;
      return '';
    }
    return v;
  });
  return missing ? null : text;
}

/** The placeholder names a template holds, in order of appearance. */
export function placeholdersOf(template: string): string[] {
  const out: string[] = [];
  for (const m of template.matchAll(PLACEHOLDER)) out.push(m[1]!);
  return out;
}

/**
 * One line from a list: from a random starting index, the first usable template whose text
 * differs from the last line said; failing that a usable one equal to it (a list may have a
 * single usable line); failing that "…". A template without placeholders is always usable,
 * so a list holding one never falls through to "…".
 */
export function pickLine(
  list: readonly string[],
  values: LineValues,
  random: Random,
  lastLine: string | null | undefined,
): string {
  const n = list.length;
  if (n === 0) return NO_LINE;
  const start = randomInt(random, n);
  let same: string | null = null;
  for (let k = 0; k < n; k++) {
    const text = fillTemplate(list[(start + k) % n]!, values);
    if (text === null) continue;
    if (text !== lastLine) return text;
    same ??= text;
  }
  return same ?? NO_LINE;
}

/** A moment of the local week: day 0 = Sunday … 6 = Saturday; hour in [0, 24), fractional. */
export interface WeekTime {
  day: number;
  hour: number;
}

/** The local week time of a date. */
export function weekTimeOf(date: Date): WeekTime {
  return {
    day: date.getDay(),
    hour: date.getHours() + date.getMinutes() / 60 + date.getSeconds() / 3600,
  };
}

/**
 * The remark the hour calls for, if any, the first that applies of: Friday from noon; Monday
 * before noon; morning; lunch time; late. Ranges are half-open: "6–10 h" is 6 ≤ h < 10 and
 * "11–14 h" is 11 ≤ h < 14; late is h ≥ 20 or h < 5. Between 10 and 11, 14 and 20 and 5 and
 * 6 (outside Friday afternoon and Monday morning) there is nothing to say.
 */
export function timeOfDayLine(date: WeekTime): string | null {
  const { day, hour: h } = date;
  const t = LINES.timeOfDay;
  if (day === 5 && h >= 12) return t.friday;
  if (day === 1 && h < 12) return t.monday;
  if (h >= 6 && h < 10) return t.morning;
  if (h >= 11 && h < 14) return t.lunch;
  if (h >= 20 || h < 5) return t.late;
  return null;
}

/** The ping-pong scorer calling the score: its own points first. */
export function pingpongScoreLine(mine: number, theirs: number): string {
  return `${mine} × ${theirs} 🏓`;
}

/** Where a match was won, as said in the ledger and the event feed. */
export function matchWhere(kind: GatheringKind): string {
  switch (kind) {
    case 'rps': return 'no jokenpô';
    case 'pingpong': return 'no pingue-pongue';
    case 'videogame': return 'no videogame';
    case 'arcade': return 'no fliperama';
    default: return 'na aposta';
  }
}

export interface SettleInput {
  kind: GatheringKind;
  winnerName: string;
  loserName: string;
  /** The coins actually moved; 0 for a game without stake (or a loser with nothing left). */
  amount: number;
  /** The final score (either order); shown for ping-pong and video game only. */
  score?: readonly [number, number] | undefined;
}

export interface SettleTexts {
  /** The loser's ledger line ("Perdeu … para …"); `from`/`to` fit a wallet transfer's text. */
  from: string;
  /** The winner's ledger line ("Ganhou … de …"). */
  to: string;
  /** The social event text, said of the winner. */
  event: string;
}

/** The ledger and event texts of a finished match. */
export function settleTexts(input: SettleInput): SettleTexts {
  const { kind, winnerName, loserName, amount, score } = input;
  let where = matchWhere(kind);
  if (score && (kind === 'pingpong' || kind === 'videogame')) {
    const high = Math.max(score[0], score[1]);
    const low = Math.min(score[0], score[1]);
    where += ` (${high} a ${low})`;
  }
  return {
    from: `Perdeu ${where} para ${winnerName}`,
    to: `Ganhou ${where} de ${loserName}`,
    event: amount > 0 ? `ganhou 🪙${amount} de ${loserName} ${where}` : `venceu ${loserName} ${where}`,
  };
}
