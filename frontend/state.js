// The page's state for the window's lifetime, in one place.
export const state = {
  // The "app_info" answer; null when the command failed.
  appInfo: null,
  componentReady: false,
  componentInfo: null,
  // Which flow holds the host's single job slot from the page's side: null, "single" or "batch".
  activeFlow: null,
  // Resolves the flow waiting for the running job's "gen-done"; null when none waits.
  genResolve: null,
  batchFiles: [],
  // Cells of the batch table, parallel to batchFiles. A new scan builds new rows, so late page
  // counts of an older scan land in rows that are no longer shown.
  batchRows: [],
  batchCancelled: false,
  logCount: 0,
  // The last answer of the user's update check.
  update: null,
  updatePrompted: false,
  // Dialogs are shown one at a time; a dialog asked for while another is open waits its turn.
  dialogQueue: Promise.resolve(),
};
