import { invoke } from '../bridge';
import './pendingCommands';

/** The newer version the updater offers, or null (also when the check fails). */
export async function checkForUpdate(): Promise<string | null> {
  try {
    const version = await invoke('check_for_update');
    return typeof version === 'string' && version.trim() !== '' ? version.trim() : null;
  } catch {
    return null;
  }
}
