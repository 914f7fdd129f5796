// The back-end events the cockpit's panes read. The panes reach the back end through the
// bridge port (../bridge/port.ts) their owner hands in.

/** Output events carry their bytes as a Uint8Array (binary frames), or as numbers when sent as JSON. */
export function outputBytes(data: Uint8Array | number[]): Uint8Array {
  return data instanceof Uint8Array ? data : Uint8Array.from(data);
}
