// The application updater, a plug-in of the back end's window shell: it reads the release
// manifest, and downloads, verifies and installs a newer release in place of the program.
// Where releases come from and which key signs them is fixed in the back end's build; the
// page only asks.
import { invokeShell, listen, type EventMap } from '../bridge';

export type UpdateProgress = EventMap['update-progress'];

function versionOrNull(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

/** The newer version on offer, or null when this one is the latest; throws the back end's error text. */
export async function checkForUpdateStrict(): Promise<string | null> {
  return versionOrNull(await invokeShell<string | null>('plugin:updater|check'));
}

/** The newer version on offer, or null: also when the check fails (the header's quiet dot). */
export async function checkForUpdate(): Promise<string | null> {
  try {
    return await checkForUpdateStrict();
  } catch {
    return null;
  }
}

/**
 * Downloads, verifies and installs `version` (refused when the release on offer is no
 * longer that one), reporting the download's progress as it goes. The new program runs
 * from the next start. Throws the back end's error text; nothing is changed then.
 */
export async function installUpdate(version: string, onProgress: (progress: UpdateProgress) => void): Promise<void> {
  const unlisten = listen('update-progress', onProgress);
  try {
    await invokeShell<null>('plugin:updater|install', { version });
  } finally {
    unlisten();
  }
}
