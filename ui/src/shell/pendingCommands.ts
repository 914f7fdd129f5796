// Commands the interface calls that the back end's table does not generate types for yet.
// When a row with the same shape is generated, these declarations merge with it; drop
// each one then. Until the back end answers them, the calls fail with its
// unknown-command error, which the callers treat as "not available".
export {};

declare module '../bridge/commands.gen' {
  interface CommandMap {
    /** The updater: the newer version available, or null when this one is the latest. */
    check_for_update: {
      args: {};
      result: string | null;
    };
  }
}
