import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';

import { DiffReviewDialog } from './DiffReviewDialog';
import { SquadBuilder } from './SquadBuilder';
import { SquadGuide } from './SquadGuide';
import { builtinSquadsMap } from './storedSquads';

const count = (html: string, needle: string) => html.split(needle).length - 1;
const noop = () => {};

describe('squad guide dialog', () => {
  const squads = builtinSquadsMap();

  it('lists every squad, marks the current one and offers the others for selection', () => {
    const html = renderToStaticMarkup(<SquadGuide squads={squads} currentSquad="Cirurgião de Código" onSelect={noop} onClose={noop} />);
    expect(html).toContain('Guia de Squads &amp; Papéis dos Agentes');
    expect(html).toContain('12 Squads');
    expect(html).toContain('Buscar squad por nome, papel de agente ou palavra-chave...');
    expect(count(html, 'data-testid="squad-card"')).toBe(12);
    expect(count(html, '>Ativo<')).toBe(1);
    expect(count(html, '>Selecionar<')).toBe(11);
    expect(html).toContain('4 agentes');
    expect(html).toContain('Pressione Esc para fechar');
  });

  it('offers no selection when opened without a selection action', () => {
    const html = renderToStaticMarkup(<SquadGuide squads={squads} currentSquad="Caçador de Bugs" onClose={noop} />);
    expect(html).not.toContain('Selecionar');
  });
});

describe('diff review dialog', () => {
  const diff = ['prólogo', 'diff --git a/a.ts b/a.ts', '+x', '-y', 'diff --git a/b.md b/b.md', '+z'].join('\n');

  it('shows the phase, the files with their counts and the three decisions', () => {
    const html = renderToStaticMarkup(
      <DiffReviewDialog open title="Fase 2 (Dev, QA)" diff={diff} onApprove={noop} onApproveAll={noop} onAbort={noop} />,
    );
    expect(html).toContain('Quality Gate: Revisão de Alterações');
    expect(html).toContain('Agente finalizado: <span');
    expect(html).toContain('Fase 2 (Dev, QA)');
    expect(html).toContain('0/3 revisados');
    expect(html).toContain('Todos (3)');
    expect(count(html, 'data-testid="diff-file-chip"')).toBe(3);
    expect(html).toMatch(/Alterações<\/button>/);
    expect(html).toContain('<span class="sq-add">+1</span><span class="sq-del">-1</span>');
    expect(html).toContain('Aguardando Aprovação');
    for (const text of ['Cancelar Pipeline', 'Aprovar &amp; Continuar', 'Aprovar Tudo (Autônomo)', 'Unificado', 'Lado a Lado']) {
      expect(html).toContain(text);
    }
  });

  it('says when the commit changed nothing and leaves out approve-all when the flow offers none', () => {
    const html = renderToStaticMarkup(<DiffReviewDialog open title="Fase 1 (A)" diff="  " onApprove={noop} onAbort={noop} />);
    expect(html).toContain('Nenhuma alteração de arquivo detectada neste commit.');
    expect(html).not.toContain('revisados');
    expect(html).not.toContain('Aprovar Tudo');
    expect(html).toContain('Aprovar &amp; Continuar');
  });

  it('renders nothing while closed', () => {
    expect(renderToStaticMarkup(<DiffReviewDialog open={false} title="" diff={diff} onApprove={noop} onAbort={noop} />)).toBe('');
  });
});

describe('squad builder dialog', () => {
  it('starts with one empty member that cannot be removed', () => {
    const html = renderToStaticMarkup(
      <SquadBuilder squads={builtinSquadsMap()} onSquadsChange={noop} onSelectSquad={noop} onClose={noop} />,
    );
    for (const text of [
      'Nome do Squad',
      'placeholder="Ex: API Backend"',
      'Membros (1)',
      'placeholder="Role (Ex: Arquiteto)"',
      'title="Membros com a mesma Fase rodam concorrentemente"',
      'placeholder="Depende de (Roles opcionais separados por vírgula, ex: Arquiteto)"',
      'placeholder="Prompt base"',
      'title="Exportar todos os squads para JSON"',
      'title="Importar squads de arquivo JSON"',
      'Adicionar Membro',
      'Salvar Squad',
      'Cancelar',
    ]) {
      expect(html).toContain(text);
    }
    expect(count(html, 'data-testid="squad-member"')).toBe(1);
    expect(html).toMatch(/<input type="number" min="1" max="10" class="sq-input" value="1"\/>/);
    expect(html).toMatch(/<button[^>]*disabled=""[^>]*>✕<\/button>/);
  });
});
