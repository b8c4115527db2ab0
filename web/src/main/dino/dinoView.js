// What the dino tab shows of the platform's numbers. Every number comes from outside, so each
// helper checks it is finite; bars are clamped to 0..100 and bad dates read "—".

export const DASH = '—';
export const STALE_MS = 120_000;
export const RED = '#ff5a4d';
export const GREEN = '#72d653';

export const isNum = (x) => typeof x === 'number' && Number.isFinite(x);

// A fraction 0..1 as a whole percent, or null.
export function fractionPct(x) {
  if (!isNum(x)) return null;
  return Math.round(Math.min(1, Math.max(0, x)) * 100);
}

// A StatValue as a percent, or null: needs a current value and a positive maximum.
export function statPct(stat) {
  if (!stat || !isNum(stat.current) || !isNum(stat.max) || !(stat.max > 0)) return null;
  return (stat.current / stat.max) * 100;
}

export function barWidth(pct) {
  return isNum(pct) ? Math.min(100, Math.max(0, pct)) : 0;
}

export const STATS = [
  { key: 'health', label: 'dino.health' },
  { key: 'hunger', label: 'dino.hunger', color: '#e8a33d' },
  { key: 'thirst', label: 'dino.thirst', color: '#4aa8d8' },
  { key: 'stamina', label: 'dino.stamina', color: '#a78bfa' },
];

export function healthColor(pct) {
  if (!isNum(pct)) return '#4aa8d8';
  if (pct > 50) return '#72d653';
  if (pct > 25) return '#e8a33d';
  return '#e2664a';
}

// One stat row, or null when it has nothing to show.
export function statRow(def, panel, prevPanel, dino) {
  const stat = panel?.[def.key] ?? null;
  const pct = stat ? statPct(stat) : fractionPct(dino?.[def.key]);
  const raw = typeof stat?.raw === 'string' && stat.raw !== '' ? stat.raw : null;
  if (pct == null && raw == null) return null;
  const text = raw ?? (pct != null ? `${Math.round(pct)}%` : DASH);
  const color = def.key === 'health' ? healthColor(pct) : def.color;
  let change = null;
  const prevStat = prevPanel?.[def.key] ?? null;
  if (stat && prevStat) {
    const a = statPct(stat);
    const b = statPct(prevStat);
    if (a != null && b != null) {
      const d = Math.round(a - b);
      if (d !== 0) change = { text: `(${d > 0 ? '+' : ''}${d}%)`, color: d > 0 ? GREEN : '#e2664a' };
    }
  }
  return { key: def.key, label: def.label, text, width: barWidth(pct), color, change };
}

// Blood loss and fracture: "—" without data, "{n}%" in red above 0, else "OK" in green.
export function lossText(pct) {
  if (pct == null) return { text: DASH, color: null };
  if (pct > 0) return { text: `${pct}%`, color: RED };
  return { text: 'OK', color: GREEN };
}

export function bloodLossPct(panel, dino) {
  const fromPanel = fractionPct(panel?.bloodLoss);
  if (fromPanel != null) return fromPanel;
  const blood = fractionPct(dino?.blood);
  return blood == null ? null : 100 - blood;
}

export function fracturePct(panel, dino) {
  const fromPanel = fractionPct(panel?.fracture);
  return fromPanel != null ? fromPanel : fractionPct(dino?.lockedDamage);
}

const fixed = (x, digits) => (isNum(x) ? x.toFixed(digits) : null);

export function detailLines(panel, dino) {
  const lines = [];
  const add = (label, value, color = null) => value != null && lines.push({ label, value, color });
  const blood = lossText(bloodLossPct(panel, dino));
  add('🩸 Sangrado', blood.text, blood.color);
  const fracture = lossText(fracturePct(panel, dino));
  add('🦴 Fractura', fracture.text, fracture.color);
  if (isNum(panel?.weightKg)) add('⚖️ Peso', `${fixed(panel.weightKg, panel.weightKg >= 100 ? 0 : 1)} kg`);
  add('🦷 Mordida', fixed(panel?.biteForce, 0));
  if (isNum(panel?.sprintKmh)) add('🏃 Velocidad', `${panel.sprintKmh} km/h`);
  add('❤️ Vida máx.', fixed(dino?.maxHealth, 0));
  add('⚡ Stamina máx.', fixed(dino?.maxStamina, 0));
  add('🍖 Hambre máx.', fixed(dino?.maxHunger, 1));
  add('💧 Sed máx.', fixed(dino?.maxThirst, 0));
  if (isNum(dino?.elderStacks) && dino.elderStacks !== 0) add('👴 Elder stacks', String(dino.elderStacks));
  const water = fractionPct(dino?.waterLevel);
  if (water != null) add('💧 Agua (nivel)', `${water}%`);
  if (dino?.malnutrition === true) add('☠️ Malnutrición', 'Sí', RED);
  else if (dino?.nutrients) add('☠️ Malnutrición', 'No');
  return lines;
}

// Each nutrient against the dinosaur's maximum hunger, else its own maximum.
export function nutritionValues(dino) {
  const n = dino?.nutrients;
  if (!n) return [];
  const out = [];
  for (const [icon, value, max] of [
    ['🌾', n.carbValue, n.maxCarbValue],
    ['🍖', n.proteinValue, n.maxProteinValue],
    ['🧈', n.lipidValue, n.maxLipidValue],
  ]) {
    if (!isNum(value)) continue;
    const reference = isNum(dino.maxHunger) && dino.maxHunger > 0 ? dino.maxHunger : max;
    const text =
      isNum(reference) && reference > 0
        ? `${Math.round(Math.min(100, (value / reference) * 100))}%`
        : String(Math.round(value));
    out.push({ icon, text });
  }
  return out;
}

export const MUTATION_LISTS = [
  { key: 'mutations', label: 'Mutaciones', color: '#72d653' },
  { key: 'parentMutations', label: 'Heredadas', color: '#4aa8d8' },
  { key: 'elderMutationsA', label: 'Elder A', color: '#a78bfa' },
  { key: 'elderMutationsB', label: 'Elder B', color: '#e879f9' },
  { key: 'unlockRequiredMutations', label: 'Por desbloquear', color: '#e8a33d' },
];

// Lists from outside are drawn with a bound.
export const LIST_MAX = 40;

export function textList(list, max = LIST_MAX) {
  if (!Array.isArray(list)) return [];
  return list.filter((x) => typeof x === 'string' && x !== '').slice(0, max);
}

export const EXTRA_BARS = [
  { key: 'oxygen', label: 'Oxígeno', color: '#38bdf8' },
  { key: 'food', label: 'Comida (food)', color: '#e8a33d' },
  { key: 'rottenValue', label: 'Podredumbre', color: '#a3a38a' },
];

export function validDate(ms) {
  if (!isNum(ms)) return null;
  const d = new Date(ms);
  return Number.isNaN(d.getTime()) ? null : d;
}

// The tab's dates follow the interface language, like its texts (not the webview's own locale).
const localeOf = (language) => (language === 'en' ? 'en-US' : 'es-ES');

export function timeText(ms, language) {
  const d = validDate(ms);
  return d ? d.toLocaleTimeString(localeOf(language)) : DASH;
}

// Day, month, hour and minute, two digits each, 24-hour clock.
export function shortDate(ms, language) {
  const d = validDate(ms);
  if (!d) return DASH;
  return d.toLocaleString(localeOf(language), { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false });
}

export function durationText(ms) {
  const minutes = Math.max(0, Math.ceil(ms / 60_000));
  if (minutes >= 60) return `${Math.floor(minutes / 60)}h${String(minutes % 60).padStart(2, '0')}m`;
  return `${minutes}m`;
}

export function chargeLine(charge, now, language) {
  const parts = [];
  const next = validDate(charge.nextRegenAt);
  if (next) parts.push(`próxima: ${shortDate(charge.nextRegenAt, language)} (en ${durationText(next.getTime() - now)})`);
  const uses = Array.isArray(charge.recentUses) ? charge.recentUses.slice(0, 4) : [];
  if (uses.length) parts.push('Últimos usos: ' + uses.map((t) => shortDate(t, language)).join(' · '));
  return parts;
}

export function positionText(live) {
  if (!isNum(live?.lat) || !isNum(live?.long)) return null;
  let text = `Lat ${live.lat.toFixed(0)} · Long ${live.long.toFixed(0)} `;
  if (isNum(live.alt)) text += `· Alt ${live.alt.toFixed(0)}`;
  return text;
}
