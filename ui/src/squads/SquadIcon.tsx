// Line icons for the squads, drawn inline so that they look the same whatever fonts the
// system has (emoji fonts are often missing on Linux desktops).
import type { ReactNode } from 'react';

import { Svg } from '../common/icons';
import type { SquadIconName } from './guideInfo';

const PATHS: Record<SquadIconName, ReactNode> = {
  bug: (
    <>
      <path d="M8 9a4 4 0 0 1 8 0v5a4 4 0 0 1-8 0z" />
      <path d="M12 9v9M9 5.5 10.5 7M15 5.5 13.5 7M4 11h4M16 11h4M4.5 17 8 15.5M19.5 17 16 15.5" />
    </>
  ),
  factory: <path d="M3 20V11l5 3v-3l5 3V5h4l1 15zM2 20h20M15 9h1M15 13h1" />,
  layers: (
    <>
      <path d="M12 3 3 8l9 5 9-5z" />
      <path d="m3 13 9 5 9-5" />
    </>
  ),
  shield: (
    <>
      <path d="M12 3 5 6v5c0 4.5 3 8 7 10 4-2 7-5.5 7-10V6z" />
      <path d="m9 12 2 2 4-4" />
    </>
  ),
  rocket: (
    <>
      <path d="M5 15c-1.5 1.5-2 4-2 6 2 0 4.5-.5 6-2" />
      <path d="m9 15-3-3c1.5-4 5-8 12-9-1 7-5 10.5-9 12z" />
      <circle cx="14.5" cy="9.5" r="1.5" />
    </>
  ),
  globe: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z" />
    </>
  ),
  bolt: <path d="M13 2 4 14h7l-1 8 9-12h-7z" />,
  code: <path d="m8 8-4 4 4 4M16 8l4 4-4 4M14 5l-4 14" />,
  scissors: (
    <>
      <circle cx="6" cy="6" r="3" />
      <circle cx="6" cy="18" r="3" />
      <path d="M20 4 8.1 15.9M14.5 14.5 20 20M8.1 8.1 12 12" />
    </>
  ),
  package: (
    <>
      <path d="M3 7.5 12 3l9 4.5v9L12 21l-9-4.5z" />
      <path d="m3 7.5 9 4.5 9-4.5M12 12v9" />
    </>
  ),
  target: (
    <>
      <circle cx="12" cy="12" r="9" />
      <circle cx="12" cy="12" r="5" />
      <circle cx="12" cy="12" r="1" />
    </>
  ),
  cloud: <path d="M7 18a4 4 0 0 1-.5-8 6 6 0 0 1 11.5 1.5A3.5 3.5 0 0 1 17.5 18z" />,
  bot: (
    <>
      <rect x="5" y="8" width="14" height="11" rx="2" />
      <path d="M12 4v4M9 13h.01M15 13h.01M9 16h6" />
    </>
  ),
};

export function SquadIcon({ name, size = 18 }: { name: SquadIconName; size?: number }) {
  return <Svg size={size}>{PATHS[name]}</Svg>;
}
