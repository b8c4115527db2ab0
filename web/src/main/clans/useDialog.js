// Escape closes a dialog; the listener goes with it.
export function escapeCloses(node, close) {
  let current = close;
  const onKey = (e) => {
    if (e.key === 'Escape') current?.();
  };
  window.addEventListener('keydown', onKey);
  return {
    update(next) {
      current = next;
    },
    destroy() {
      window.removeEventListener('keydown', onKey);
    },
  };
}
