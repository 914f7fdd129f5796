import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';

import { createSafeStorage } from '../common/storage';
import { builtinSquadsMap, DEFAULT_SQUAD } from '../squads';
import { AppProvider } from '../state/AppContext';
import type { CreateEngine } from './engine/facade';
import { OfficeView } from './OfficeView';

// The page's bridge connects to the back end when loaded; nothing here talks to it.
vi.mock('../bridge', () => ({ invoke: () => Promise.resolve('') }));

const noEngine: CreateEngine = () => {
  throw new Error('not created while rendering on the server');
};

function memoryStore() {
  const map = new Map<string, string>();
  return createSafeStorage(() => ({
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, v),
    removeItem: (k) => void map.delete(k),
  }));
}

describe('OfficeView', () => {
  it('shows the top bar, the closed agent list and the legend on first paint', () => {
    const html = renderToStaticMarkup(
      <AppProvider store={memoryStore()}>
        <OfficeView visible createEngine={noEngine} />
      </AppProvider>,
    );
    const roles = builtinSquadsMap()[DEFAULT_SQUAD]!.length;
    expect(html).toContain('Escritório 2.5D · Tavrino Engine (Pellora)');
    expect(html).toContain(`Squad Ativo: <strong>${DEFAULT_SQUAD}</strong>`);
    expect(html).toContain('0 trabalhando');
    expect(html).toContain('0 prontos');
    expect(html).not.toContain('deployando');
    expect(html).toContain('title="Ativar efeitos de som"');
    expect(html.split(`Agentes (${roles})`).length - 1).toBe(2);
    expect(html).toContain('title="Abrir lista de agentes do squad"');
    expect(html).not.toContain('Fechar lista de agentes');
    for (const label of ['Trabalhando', 'Concluído', 'Falha', 'Aguardando', 'Pronto']) expect(html).toContain(label);
  });
});
