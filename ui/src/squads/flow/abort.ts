// Stopping a run: its processes are killed, a squad request still waiting in the dispatch
// file is cancelled, an open review is closed, and the run then ends through its normal end.
import { dispatchFilePath, type FlowContext } from './context';

/** Marks a request that is still waiting as cancelled; a missing or unreadable file waits for nothing. */
async function cancelWaitingRequest(ctx: FlowContext, folder: string): Promise<void> {
  const { deps } = ctx;
  try {
    const path = dispatchFilePath(folder);
    const request = JSON.parse(await deps.bridge.invoke('read_file', { path, root: folder })) as unknown;
    if (typeof request === 'object' && request !== null && !Array.isArray(request)) {
      const status = (request as { status?: unknown }).status;
      if (status === 'pending' || status === 'dispatched') {
        const contents = JSON.stringify({ ...(request as object), status: 'cancelled' }, null, 2);
        await deps.bridge.invoke('write_file', { path, contents, root: folder });
      }
    }
  } catch {
    // No request file, or one we cannot read: nothing is waiting to be cancelled.
  }
}

export async function abort(ctx: FlowContext): Promise<void> {
  const { deps, switches } = ctx;
  switches.deploying = false;
  deps.setIsDeploying(false);
  deps.setProgress(null);
  const folder = switches.current?.folder || deps.getState().folder;
  if (folder) {
    try {
      await deps.bridge.invoke('kill_folder_processes', { folder });
    } catch (err) {
      console.error('Erro ao encerrar processos do squad:', err);
    }
    await cancelWaitingRequest(ctx, folder);
  } else {
    try {
      await deps.bridge.invoke('kill_all_agents', {});
    } catch (err) {
      console.error('Erro ao encerrar agentes:', err);
    }
  }
  switches.openReview?.abort();
  deps.setAgents((agents) => agents.map((a) => (a.status === 'working' ? { ...a, status: 'failed' } : a)));
  deps.toast.error('Squad interrompido com sucesso.');
}
