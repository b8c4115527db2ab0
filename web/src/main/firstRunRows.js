// The file rows of the map-data download: one per file, in the order of first report.
export function withProgress(rows, progress) {
  if (!progress || typeof progress.file !== 'string') return rows;
  const row = { file: progress.file, status: progress.status, error: progress.error ?? null };
  const at = rows.findIndex((r) => r.file === row.file);
  if (at < 0) return [...rows, row];
  const next = rows.slice();
  next[at] = row;
  return next;
}

export function outcome(finished) {
  if (finished?.ok === true) return 'done';
  if (finished?.basemapOk === true) return 'partial';
  return 'failed';
}

export const MARKS = {
  downloading: { mark: '⏳', colour: 'var(--color-muted)' },
  done: { mark: '✓', colour: '#72d653' },
  skipped: { mark: '•', colour: 'var(--color-muted)' },
  error: { mark: '✗', colour: '#ff8a80' },
};
