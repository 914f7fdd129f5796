// Small line icons for the pane buttons, drawn as SVG so that they look the same whatever
// fonts the machine has.

const PATHS = {
  maximise: 'M3 3h10v10H3z',
  restore: 'M5 3h8v8M3 5h8v8H3z',
  close: 'M4 4l8 8M12 4l-8 8',
  filter: 'M2 3h12L9.5 8.5V13l-3-1.5v-3z',
  pause: 'M5 3v10M11 3v10',
  play: 'M5 3l8 5-8 5z',
  stop: 'M4 4h8v8H4z',
  reload: 'M13 8a5 5 0 1 1-1.5-3.5M13 3v3h-3',
  external: 'M9 3h4v4M13 3L7 9M11 9v4H3V5h4',
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name }: { name: IconName }) {
  return (
    <svg className="ck-icon" width="12" height="12" viewBox="0 0 16 16" aria-hidden="true">
      <path d={PATHS[name]} fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
