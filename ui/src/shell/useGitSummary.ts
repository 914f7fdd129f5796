// The open folder's branch and number of changed entries, refreshed at once when the
// folder changes and then every 5 s. Failures show no branch and no changes.
import { useEffect, useState } from 'react';

import { invoke } from '../bridge';
import { atStartup, StartupStage } from '../state/startup';

export const GIT_POLL_MS = 5000;

export interface GitSummary {
  folder: string;
  branch: string;
  changes: number;
}

export function useGitSummary(folder: string): GitSummary {
  const [summary, setSummary] = useState<GitSummary>({ folder, branch: '', changes: 0 });

  useEffect(() => {
    setSummary({ folder, branch: '', changes: 0 });
    if (!folder) return;
    let live = true;
    let inFlight = false;
    const poll = () => {
      // A slow repository must not pile up polls.
      if (inFlight || !live) return;
      inFlight = true;
      Promise.all([
        invoke('get_git_branch', { folder }).catch(() => ''),
        invoke('get_git_status', { folder }).catch(() => [] as string[]),
      ])
        .then(([branch, status]) => {
          if (!live) return;
          setSummary({
            folder,
            branch: typeof branch === 'string' ? branch.trim() : '',
            changes: Array.isArray(status) ? status.length : 0,
          });
        })
        .finally(() => {
          inFlight = false;
        });
    };
    atStartup(StartupStage.Header, poll);
    const timer = setInterval(poll, GIT_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [folder]);

  // Never show one folder's branch for another.
  return summary.folder === folder ? summary : { folder, branch: '', changes: 0 };
}
