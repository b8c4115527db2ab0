// The banner's soft tones: one short sine per frequency of the notice's severity.
export const TONES = {
  good: [660, 880],
  info: [600],
  warn: [520, 520],
  bad: [330, 260],
};

const STEP_S = 0.12;

export function frequenciesOf(severity) {
  return TONES[severity] ?? TONES.info;
}

// Schedules the tones on an audio context (Web Audio).
export function playTone(ctx, severity) {
  const now = ctx.currentTime;
  frequenciesOf(severity).forEach((hz, n) => {
    const start = now + n * STEP_S;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = 'sine';
    osc.frequency.setValueAtTime(hz, start);
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(0.05, start + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.11);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(start);
    osc.stop(start + STEP_S);
  });
}
