import { describe, expect, it } from 'vitest';

import { FakeBridge, settle } from '../bridge/fakeBridge';
import type { WorkspaceServerDetection } from '../bridge/records';
import { PreviewController } from './controller';
import { badgeText, browserUrl, cleanFramePath, framePort, frameUrl, startsByItself } from './previewRules';

describe('frame address', () => {
  it.each([
    ['5173', 5173],
    ['8080abc', 8080],
    ['  3001 ', 3001],
    ['abc', 3000],
    ['', 3000],
    ['70000', 65535],
    ['0', 1],
    ['-20', 1],
    ['12.9', 12],
  ])('port %j gives %i', (port, expected) => {
    expect(framePort(port)).toBe(expected);
  });

  it.each([
    ['/', '/'],
    ['', '/'],
    ['app', '/app'],
    ['/busca?q=1&x=2', '/buscaq1x2'],
    ['/a b/<script>"', '/ab/script'],
    ['/dist/index.html', '/dist/index.html'],
    ['/my_page-2/ação', '/my_page-2/ação'],
    ['//evil.example/x', '//evil.example/x'],
  ])('path %j is cleaned to %j', (path, expected) => {
    expect(cleanFramePath(path)).toBe(expected);
  });

  it('always names localhost, whatever the port and path hold', () => {
    expect(frameUrl('5173@evil.example', '@x')).toBe('http://localhost:5173/x');
    expect(new URL(frameUrl('3000', '//evil.example/x')).hostname).toBe('localhost');
  });

  it('keeps the query string for the browser link, and a slash in front', () => {
    expect(browserUrl('5173', 'busca?q=1')).toBe('http://localhost:5173/busca?q=1');
    expect(browserUrl('4173', '/')).toBe('http://localhost:4173/');
  });

  it.each([
    [false, '5173', 'vite', 'Servidor Inativo'],
    [true, '5173', null, 'Servidor Ativo (5173)'],
    [true, '5173', 'unknown', 'Servidor Ativo (5173)'],
    [true, '5174', 'vite', 'Servidor Ativo (5174 · vite)'],
  ] as const)('badge active=%s port=%s type=%s', (active, port, type, text) => {
    expect(badgeText(active, port, type)).toBe(text);
  });

  it.each([
    [{ has_index_html: true, project_type: 'static', package_scripts: [] }, true],
    [{ has_index_html: false, project_type: 'vite', package_scripts: ['build', 'dev'] }, true],
    [{ has_index_html: false, project_type: 'next', package_scripts: ['dev'] }, true],
    [{ has_index_html: false, project_type: 'vite', package_scripts: ['build'] }, false],
    [{ has_index_html: false, project_type: 'node', package_scripts: ['dev'] }, false],
  ] as const)('starts by itself: %j → %s', (info, expected) => {
    expect(startsByItself({ ...info, package_scripts: [...info.package_scripts] })).toBe(expected);
  });
});

function detection(over: Partial<WorkspaceServerDetection> = {}): WorkspaceServerDetection {
  return {
    project_type: 'static',
    has_index_html: true,
    has_package_json: false,
    package_scripts: [],
    active_port: null,
    is_server_running: false,
    static_root: '',
    ...over,
  };
}

/**
 * The controller over a fake back end that keeps one running server, as the real one does:
 * a start runs it (on `port`), a stop ends it, a detection reports it for its folder.
 */
function setUp(info: WorkspaceServerDetection = detection(), port = 5173) {
  const bridge = new FakeBridge();
  const toasts: string[] = [];
  const logs: string[] = [];
  const ports: string[] = [];
  let running: { folder: string; port: number } | null = info.active_port ? { folder: '/p', port: info.active_port } : null;
  bridge.answer('detect_workspace_server', ({ folder }) => {
    const mine = running && running.folder === folder ? running.port : null;
    return { ...info, active_port: mine, is_server_running: mine !== null };
  });
  bridge.answer('start_preview_server', ({ folder }) => {
    running = { folder: String(folder), port };
    return port;
  });
  bridge.answer('stop_preview_server', ({ folder }) => {
    if (folder === undefined || running?.folder === folder) running = null;
    return null;
  });
  const controller = new PreviewController({
    bridge,
    toast: (kind, message) => toasts.push(`${kind}: ${message}`),
    setPort: (p) => ports.push(p),
    log: (message) => logs.push(message),
  });
  return { bridge, controller, toasts, logs, ports };
}

describe('preview controller', () => {
  it('auto-starts a project with an index.html and shows its port', async () => {
    const { bridge, controller, toasts, ports } = setUp(detection(), 5174);
    controller.setFolder('/p');
    await controller.check(true);
    expect(bridge.argsOf('start_preview_server')).toEqual([{ folder: '/p', preferredPort: 5173 }]);
    expect(controller.current).toMatchObject({ active: true, starting: false });
    expect(ports).toEqual(['5174']);
    expect(toasts).toEqual(['success: Servidor de preview iniciado na porta 5174']);
  });

  it('only detects without auto-start, or for a project that cannot be previewed', async () => {
    for (const [info, auto] of [
      [detection(), false],
      [detection({ has_index_html: false, project_type: 'vite', package_scripts: ['build'] }), true],
    ] as const) {
      const { bridge, controller } = setUp(info);
      controller.setFolder('/p');
      await controller.check(auto);
      expect(bridge.argsOf('start_preview_server')).toEqual([]);
      expect(controller.current.active).toBe(false);
      expect(controller.current.info?.project_type).toBe(info.project_type);
    }
  });

  it('takes a running server of the folder as it is', async () => {
    const { bridge, controller, ports } = setUp(detection({ active_port: 3000, is_server_running: true }));
    controller.setFolder('/p');
    await controller.check(true);
    expect(bridge.argsOf('start_preview_server')).toEqual([]);
    expect(controller.current.active).toBe(true);
    expect(ports).toEqual(['3000']);
  });

  it('does nothing without a folder, and says so when asked to start', async () => {
    const { bridge, controller, toasts } = setUp();
    controller.setFolder('');
    await controller.check(true);
    await controller.start();
    expect(bridge.calls).toEqual([]);
    expect(toasts).toEqual(['neutral: Selecione uma pasta de projeto primeiro.']);
  });

  // Which answers count when requests overlap: each row starts a server, makes a newer
  // request while its answer is pending, and says whether the late server is stopped.
  it.each([
    ['the folder changed', (c: PreviewController) => c.setFolder('/other'), true],
    ['the user stopped it', (c: PreviewController) => void c.stop(), true],
    ['the same folder was checked again', (c: PreviewController) => void c.check(true), false],
  ])('a start that comes back after %s: stopped=%s', async (_what, newer, stopped) => {
    const { bridge, controller, toasts, ports } = setUp();
    bridge.hold.add('start_preview_server');
    controller.setFolder('/p');
    const pending = controller.check(true);
    await settle();
    newer(controller);
    await settle();
    const stopsBefore = bridge.argsOf('stop_preview_server').length;
    bridge.resolveNext('start_preview_server', 5173);
    await pending;
    await settle();
    const lateStops = bridge.argsOf('stop_preview_server').slice(stopsBefore);
    expect(lateStops).toEqual(stopped ? [{ folder: '/p' }] : []);
    expect(toasts.filter((t) => t.includes('iniciado'))).toEqual([]);
    expect(ports).not.toContain('5173');
  });

  it('drops a detection that a folder change made stale', async () => {
    const { bridge, controller } = setUp(detection({ active_port: 4000, is_server_running: true }));
    bridge.hold.add('detect_workspace_server');
    controller.setFolder('/p');
    const pending = controller.check(false);
    controller.setFolder('/q');
    bridge.resolveNext('detect_workspace_server', detection({ active_port: 4000 }));
    await pending;
    expect(controller.current).toEqual({ info: null, active: false, starting: false });
  });

  it('stops the previous folder’s server when the folder changes', async () => {
    const { bridge, controller } = setUp(detection({ active_port: 4000, is_server_running: true }));
    controller.setFolder('/p');
    await controller.check(false);
    controller.setFolder('/q');
    expect(bridge.argsOf('stop_preview_server')).toEqual([{ folder: '/p' }]);
    expect(controller.current.active).toBe(false);
  });

  it('starts and stops with the buttons, checking again after each', async () => {
    const { bridge, controller, toasts } = setUp(detection({ has_index_html: false, project_type: 'unknown' }), 8080);
    controller.setFolder('/p');
    await controller.start();
    expect(controller.current.active).toBe(true);
    await controller.stop();
    expect(controller.current.active).toBe(false);
    expect(toasts).toEqual(['success: Servidor de preview ativo na porta 8080', 'neutral: Servidor de preview parado.']);
    expect(bridge.order(['start_preview_server', 'detect_workspace_server', 'stop_preview_server'])).toEqual([
      'start_preview_server',
      'detect_workspace_server',
      'stop_preview_server',
      'detect_workspace_server',
    ]);
  });

  it('reports a failed start, and only logs a failed auto-start', async () => {
    const { bridge, controller, toasts, logs } = setUp();
    bridge.answer('start_preview_server', () => {
      throw new Error('Projeto sem saída estática ou script dev compatível');
    });
    controller.setFolder('/p');
    await controller.check(true);
    expect(logs).toEqual(['Falha ao iniciar auto-devserver:']);
    await controller.start();
    expect(toasts).toEqual(['error: Erro ao iniciar servidor: Projeto sem saída estática ou script dev compatível']);
    expect(controller.current).toMatchObject({ active: false, starting: false });
  });

  it('shows a server the squad flow started', () => {
    const { controller, ports } = setUp();
    controller.setFolder('/p');
    controller.devserverStarted(5175);
    expect(controller.current.active).toBe(true);
    expect(ports).toEqual(['5175']);
  });
});
