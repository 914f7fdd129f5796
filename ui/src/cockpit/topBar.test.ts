// The cockpit top bar's texts and the window-level drop rules.
import { describe, expect, it } from 'vitest';

import { deployingText, hiddenAgentsTitle, paneCountText, squadLimitMessage, squadMemberCount } from './topBar';
import { droppedPaths, dropTarget, fileUriPaths } from './windowDrop';

describe('pane count', () => {
  it.each([
    [1, '1 pane ativo (1/9)'],
    [2, '2 panes ativos (2/9)'],
    [9, '9 panes ativos (9/9)'],
  ])('%i panes read %j', (n, text) => {
    expect(paneCountText(n)).toBe(text);
  });

  it('explains hidden agents', () => {
    expect(hiddenAgentsTitle(6, 7)).toBe('Exibindo 6 de 7 agentes devido ao limite de 8 agentes');
  });
});

describe('deploy limit', () => {
  const squads = { 'Primeiro': [1, 2, 3], 'Quarteto': [1, 2, 3, 4], 'Vazio': [] };
  it.each([
    ['Quarteto', 4],
    ['Vazio', 0],
    // The deploy runs the first squad when the selected one is gone.
    ['Removido', 3],
  ])('the squad %j starts %i agents', (squad, members) => {
    expect(squadMemberCount(squads, squad)).toBe(members);
  });

  it('no squad at all starts nobody', () => {
    expect(squadMemberCount({}, 'x')).toBe(0);
  });

  it('names the agents the deploy would need', () => {
    expect(squadLimitMessage(9)).toBe('Squad + painéis extras excedem o limite do cockpit (9 agentes. Máximo: 8 + piloto).');
  });
});

describe('deploy button while deploying', () => {
  const agents = [
    { role: 'Arquiteto', status: 'done' },
    { role: 'Backend', status: 'working' },
    { role: 'Frontend', status: 'working' },
  ];
  it.each<[string, Parameters<typeof deployingText>[0], typeof agents, string]>([
    ['the phase and its roles', { current: 2, total: 3, roles: ['Backend', 'Frontend'] }, agents, 'Fase 2 de 3 · [Backend, Frontend]'],
    ['the first working agent before any phase', null, agents, 'Deployando (Backend)...'],
    ['nothing more with nobody working', null, [{ role: 'Arquiteto', status: 'done' }], 'Deployando...'],
  ])('%s', (_what, progress, list, text) => {
    expect(deployingText(progress, list)).toBe(text);
  });
});

describe('window drops', () => {
  it.each([
    ['file:///home/ana/Meus%20Projetos/app.ts\r\nfile:///tmp/a.txt\r\n', ['/home/ana/Meus Projetos/app.ts', '/tmp/a.txt']],
    ['# comentário\nfile://localhost/srv/x%24y.txt\n', ['/srv/x$y.txt']],
    ['file:///C:/Users/ana/app.ts', ['C:/Users/ana/app.ts']],
    ['https://example.com/a.txt\nfile://outra-maquina/a.txt\nnada', []],
    ['', []],
  ])('the uri list %j names %j', (list, paths) => {
    expect(fileUriPaths(list)).toEqual(paths);
  });

  const file = (name: string, path?: string) => Object.assign(new File(['x'], name), path ? { path } : {});
  const drop = (files: File[], uriList = '') => ({ files, getData: (f: string) => (f === 'text/uri-list' ? uriList : '') });
  it.each([
    ['names, when that is all a browser gives', drop([file('meu arquivo.txt'), file('b.ts')]), ['meu arquivo.txt', 'b.ts']],
    ['paths the desktop shell adds to the files', drop([file('a.txt', '/home/ana/a.txt')]), ['/home/ana/a.txt']],
    ['paths of a file-manager uri list', drop([file('a b.txt')], 'file:///home/ana/a%20b.txt'), ['/home/ana/a b.txt']],
    ['names when the uri list speaks of other things', drop([file('a.txt'), file('b.txt')], 'file:///x'), ['a.txt', 'b.txt']],
    ['nothing for a drop without files', drop([]), []],
  ])('%s', (_what, data, paths) => {
    expect(droppedPaths(data)).toEqual(paths);
  });

  it.each([
    ['the briefing input takes its drop', { inBriefing: true, paneTag: null }, 'pilot-1', { kind: 'briefing' }],
    ['a pane with a process takes its drop', { inBriefing: false, paneTag: 'extra-77' }, 'pilot-1', { kind: 'terminal', id: 'extra-77' }],
    ['a pane without a process passes it to the pilot', { inBriefing: false, paneTag: 'piloto' }, 'pilot-1', { kind: 'terminal', id: 'pilot-1' }],
    ['anywhere else goes to the pilot', { inBriefing: false, paneTag: null }, 'pilot-1', { kind: 'terminal', id: 'pilot-1' }],
    ['without a pilot it goes to the briefing', { inBriefing: false, paneTag: null }, '', { kind: 'briefing' }],
  ])('%s', (_what, place, pilotId, target) => {
    expect(dropTarget(place, pilotId)).toEqual(target);
  });
});
