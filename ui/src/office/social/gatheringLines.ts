// Where the gatherings get their spoken lines: one function picks a line of a list, fills its
// placeholders and avoids repeating the line just said. The lists live here until the shared
// line book takes over; everything in the gatherings goes through `chooseLine`.

import type { Random } from '../engine/random';

export type LineKey =
  | 'inviteTv' | 'inviteFutebol' | 'inviteNovela' | 'inviteDesenho' | 'inviteVideogame' | 'inviteArcade'
  | 'invitePingpong' | 'invitePingpongRival' | 'inviteKitchen' | 'inviteKitchenGossip' | 'inviteTalk'
  | 'inviteRps' | 'inviteRpsHonor' | 'inviteMirror'
  | 'accept' | 'acceptBet' | 'acceptBetEconomia' | 'acceptHonor' | 'woken'
  | 'tvGoal' | 'tvNearMiss' | 'tvGoalAgainst' | 'tvFootball' | 'tvTwist' | 'tvRomance' | 'tvSoap'
  | 'tvCartoonLaugh' | 'tvCartoon' | 'tvEnd'
  | 'gameTrash' | 'gameRound' | 'gameCheer'
  | 'pingPoint' | 'pingCheer' | 'pingFinal'
  | 'rpsTie' | 'rpsWin' | 'rpsWinHonor' | 'rpsLoss' | 'rpsRematch' | 'rpsStalemate' | 'rpsWatcher'
  | 'mirrorSolo' | 'mirrorLipstick' | 'mirrorPair'
  | 'topicFofoca' | 'topicWork' | 'topicCafeina' | 'topicPiadas' | 'topicEsporte' | 'topicSeries'
  | 'topicGames' | 'topicLeitura' | 'topicCalma' | 'topicApostas' | 'topicEconomia' | 'topicGeneric'
  | 'react' | 'laugh' | 'calledAway';

const L: Readonly<Record<LineKey, readonly string[]>> = {
  inviteTv: ['Bora ver TV? 📺', 'Sessão pipoca? 🍿', 'Vai começar o programa!', 'Bora ver um pouco de TV?'],
  inviteFutebol: ['Vai começar o jogo! ⚽', 'Bora ver o futebol?', 'Tá passando o clássico! ⚽'],
  inviteNovela: ['Tá passando a novela! 📺', 'Bora ver o capítulo de hoje?'],
  inviteDesenho: ['Tá passando desenho! 😄', 'Bora ver desenho?'],
  inviteVideogame: ['Bora uma partida no videogame? 🎮', 'Duvido você me ganhar 🎮', 'Videogame? Melhor de três!'],
  inviteArcade: ['Fliperama? 👾', 'Aposto que bato teu recorde 👾', 'Bora no fliperama?'],
  invitePingpong: ['Pingue-pongue? 🏓', 'Bora uma partidinha? 🏓', 'Vem jogar ping-pong!'],
  invitePingpongRival: ['Vem tomar uma surra no ping-pong 😏', 'Revanche no ping-pong? 🏓'],
  inviteKitchen: ['Bora tomar um café? ☕', 'Pausa pro café? ☕', 'Bora dar uma pausa na copa?'],
  inviteKitchenGossip: ['Tenho uma fofoca… 👀', 'Copa. Agora. Tenho novidade 👀'],
  inviteTalk: ['E aí, tudo certo?', 'Ei, {nome}!', 'Bora trocar uma ideia?', 'Opa, {nome}! Beleza?'],
  inviteRps: ['Jokenpô valendo 🪙{v}?', 'Aposto 🪙{v} no jokenpô!', 'Pedra, papel e tesoura? 🪙{v}!'],
  inviteRpsHonor: ['Jokenpô? Só pela honra 😅', 'Jokenpô valendo nada?'],
  inviteMirror: ['Bora dar um tapa no visual? 💄', 'Espelho? Preciso me arrumar ✨'],
  accept: ['Bora!', 'Partiu!', 'Fechado! 🤝', 'Só se for agora!', 'Opa!', 'Já é!', 'Demorou!'],
  acceptBet: ['Fechado! 🤝', 'Prepara o bolso 💰', 'Vai perder!', 'Aceito!'],
  acceptBetEconomia: ['Aposta? Só um pouquinho 💰', 'Valendo pouco, hein'],
  acceptHonor: ['Tô liso 😅 Só pela honra!', 'Sem 🪙… valendo nada?'],
  woken: ['Hã? Ah… bora 😴', 'Acordei! Bora.', 'Cinco minutinhos… tá, bora.'],
  tvGoal: ['GOOOL! ⚽', 'É GOL!!', 'GOLAÇO! ⚽', 'Que golaço!'],
  tvNearMiss: ['Uuuuh! 😱', 'Na trave!', 'Quase!', 'Perdeu essa?!'],
  tvGoalAgainst: ['Ah não! Gol deles 😩', 'Que fase…', 'Acorda, zaga!', 'Não acredito…'],
  tvFootball: ['Juiz ladrão! 😤', 'Que jogada!', 'Esse goleiro é bom demais', 'Bora, time!', 'Isso foi pênalti!', 'Tá jogando muito!'],
  tvTwist: ['Não acredito! 😱', 'Eu sabia!', 'Que reviravolta!', 'Mentira!!'],
  tvRomance: ['Esse casal! 😍', 'Finalmente! 😍', 'Que romance…'],
  tvSoap: ['Shhh, vai começar!', 'Chora não… 😭', 'Esse vilão não presta', 'Amanhã é o último capítulo!'],
  tvCartoonLaugh: ['KKKKK 😂', 'Hahaha!', 'Muito bom 😂', 'Esse desenho é demais!'],
  tvCartoon: ['Eu assistia isso criança!', 'Clássico!', 'Olha a cara dele 😂'],
  tvEnd: ['Bom demais!', 'Amanhã tem mais 📺', 'Que episódio!', 'Valeu a pausa!'],
  gameTrash: ['Vou te passar! 🏎️', 'Que lag é esse?!', 'Combo! 💥', 'Não vale!', 'Tá fácil 😎', 'Só aquecendo…', 'Ninguém me para!', 'Olha essa!'],
  gameRound: ['Ganhei essa! 🏆', 'Uma a zero!', 'Toma!'],
  gameCheer: ['Vai, {nome}!', 'Uooou!', 'Que jogada!', 'Aperta o botão!'],
  pingPoint: ['Ponto! 🏓', 'Toma!', 'Na quina!', 'Corta!', 'Defende essa!'],
  pingCheer: ['Boa!', 'Vai, {nome}!', 'Uooou!', 'Que ralo!'],
  pingFinal: ['{a} a {b}! 🏆', 'Ganhei de {a} a {b}! 🏆'],
  rpsTie: ['Empate! De novo!', 'Pensamos igual 😂', 'De novo!'],
  rpsWin: ['Ganhei! 💰', 'Hoje é meu dia!', 'Passa o 🪙!', 'Mole demais 😎', 'Sabia!'],
  rpsWinHonor: ['Ganhei! 😎', 'Sabia!', 'Hoje é meu dia!'],
  rpsLoss: ['Não valeu!', 'Sorte sua…', 'Meu dinheiro… 😭', 'Tá, tá…', 'Era pra ser pedra!'],
  rpsRematch: ['Revanche!', 'Melhor de três!', 'De novo, valendo!'],
  rpsStalemate: ['Deixa quieto 😅', 'Empatamos, então.'],
  rpsWatcher: ['KKKKK', 'Uou!', 'Eita!', 'Paga!'],
  mirrorSolo: ['Arrasei ✨', 'Hoje eu tô on 😎', 'Cabelo no lugar ✅', 'Look aprovado ✨', 'Esse cabelo não colabora…', 'Pronto pra próxima reunião ✨'],
  mirrorLipstick: ['Batom perfeito 💄', 'Agora sim 💋'],
  mirrorPair: ['Empresta o pente?', 'Ficou ótimo!', 'Que tal?', 'Tá arrasando!'],
  topicFofoca: ['Viram o commit de {nome}? 👀', 'Dizem que {sala} vai pro ar hoje…', '{nome} tá há horas no mesmo bug 🤫', 'Ouvi dizer que vai ter pizza 🍕', 'Sabia que {nome} aposta tudo no jokenpô?'],
  topicWork: ['Meu build passou de primeira 😎', 'Esse bug em {sala} tá osso', 'Deploy na sexta? 😈', 'Quem mexeu no package-lock?!', 'Os testes estão verdes ✅', 'Tô esperando o review…', 'Escrevi 300 linhas e apaguei 400', 'Refatorei {sala} inteiro hoje'],
  topicCafeina: ['Esse café tá forte!', 'Já é o quinto café ☕', 'Sem café não compila ☕'],
  topicPiadas: ['Funciona na minha máquina! 😂', 'Por que o dev foi ao médico? Muitos bugs 🐛', 'Existem 10 tipos de pessoas… 😏', 'Commit: "ajustes finais (agora vai)"', 'Meu código não tem bug, tem feature surpresa'],
  topicEsporte: ['Viu o jogo ontem? ⚽', 'Bora correr no fim de semana?'],
  topicSeries: ['Viram o último episódio? 📺', 'Sem spoiler, por favor!'],
  topicGames: ['Zerei aquele jogo ontem 🎮', 'Bora jogar online hoje?'],
  topicLeitura: ['Tô lendo um livro ótimo 📚', 'Terminei aquele livro!'],
  topicCalma: ['Respira… tudo vai compilar 🧘', 'Um passo de cada vez.'],
  topicApostas: ['Quem topa um jokenpô depois? 🎲', 'Tô com sorte hoje 🍀'],
  topicEconomia: ['Tô juntando 🪙 pra férias', 'Café de graça é o melhor café'],
  topicGeneric: ['E o fim de semana?', 'Preciso de férias 🏖️', 'Que dia, hein', 'Tá tudo corrido hoje'],
  react: ['KKKKK', 'Sério?!', 'Não acredito 😮', 'Verdade!', 'Hahaha', 'Nem me fala…', '👀', 'Pois é', 'Mentira!', 'Que isso!'],
  laugh: ['KKKKK', 'Hahaha!', '😂😂😂'],
  calledAway: ['Opa, me chamaram! 🏃', 'Fui! Trabalho chegou', 'Volto já!', 'Ih, tenho que ir!'],
};

export type LineVars = Partial<Record<'nome' | 'sala' | 'v' | 'a' | 'b', string | number>>;

const PLACEHOLDER = /\{(nome|sala|v|a|b)\}/g;

function usable(t: string, vars: LineVars): boolean {
  for (const m of t.matchAll(PLACEHOLDER)) if (vars[m[1] as keyof LineVars] === undefined) return false;
  return true;
}

function fill(t: string, vars: LineVars): string {
  return t.replace(PLACEHOLDER, (_, k: keyof LineVars) => String(vars[k]));
}

/**
 * A line of the list: from a random start, the first whose placeholders all have values and
 * that differs from `last`; else a usable one equal to it; else one without placeholders; else "…".
 */
export function chooseLine(key: LineKey, rnd: Random, last: string | null, vars: LineVars = {}): string {
  const list = L[key];
  const n = list.length;
  const start = Math.floor(rnd() * n);
  let same: string | null = null;
  let plain: string | null = null;
  for (let i = 0; i < n; i++) {
    const t = list[(start + i) % n]!;
    if (plain === null && !PLACEHOLDER.test(t)) plain = t;
    PLACEHOLDER.lastIndex = 0;
    if (!usable(t, vars)) continue;
    const text = fill(t, vars);
    if (text !== last) return text;
    same ??= text;
  }
  return same ?? plain ?? '…';
}

/** The line for the moment of the week and day, if one applies (local time). */
export function timeOfDay(now: number): string | null {
  const d = new Date(now);
  const day = d.getDay();
  const h = d.getHours();
  if (day === 5 && h >= 12) return 'Sextou! 🎉';
  if (day === 1 && h < 12) return 'Segunda-feira, né…';
  if (h >= 6 && h <= 10) return 'Bom dia! ☀️';
  if (h >= 11 && h <= 14) return 'Que fome… almoço? 🍽️';
  if (h >= 20 || h < 5) return 'Ainda aqui a essa hora? 🌙';
  return null;
}
