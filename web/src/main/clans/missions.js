// The clan mission board: totals, time left, the tab badge, periods and the waiting rewards.
import { num, formatCoins } from './clan-format.js';

export function missionsOf(period) {
  return Array.isArray(period?.missions) ? period.missions.filter((m) => m && typeof m === 'object') : [];
}

export function rewardSum(period, kind) {
  return missionsOf(period).reduce(
    (s, m) => s + (Array.isArray(m.rewards) ? m.rewards.filter((r) => r?.kind === kind).reduce((t, r) => t + num(r.amount), 0) : 0),
    0,
  );
}

export function timeLeft(endsAt, now = Date.now()) {
  const m = Math.max(0, Math.round((num(endsAt) - now) / 60000));
  const h = Math.floor(m / 60);
  if (h >= 24) return `${Math.floor(h / 24)} d ${h % 24} h`;
  if (h > 0) return `${h} h ${m % 60} min`;
  return `${m} min`;
}

const MONTH_YEAR = new Intl.DateTimeFormat('es-ES', { month: 'long', year: 'numeric', timeZone: 'UTC' });
const DAY_MONTH = new Intl.DateTimeFormat('es-ES', { day: 'numeric', month: 'short', timeZone: 'UTC' });

export function monthText(endsAt) {
  const t = num(endsAt);
  return t > 0 ? MONTH_YEAR.format(new Date(t - 1)) : '';
}

// A backlog item's period: "Mensual · {month year}" or "Diaria · {day month}", both in UTC.
export function periodText(item) {
  const parts = String(item?.period ?? '').slice(2).split('-').filter((p) => p !== '').map(Number);
  const [y, mo, d] = parts.filter((n) => Number.isFinite(n));
  if (!Number.isFinite(y) || !Number.isFinite(mo)) return item?.scope === 'month' ? 'Mensual' : 'Diaria';
  if (item?.scope === 'month') return `Mensual · ${MONTH_YEAR.format(new Date(Date.UTC(y, mo - 1, 1)))}`;
  return `Diaria · ${DAY_MONTH.format(new Date(Date.UTC(y, mo - 1, Number.isFinite(d) ? d : 1)))}`;
}

export function backlogItems(board) {
  return Array.isArray(board?.backlog?.items) ? board.backlog.items.filter((i) => i && typeof i === 'object') : [];
}

export function claimableCount(board) {
  return [...missionsOf(board?.day), ...missionsOf(board?.month)].filter((m) => m.reward === 'claimable').length + backlogItems(board).length;
}

export function missionsBadge(board, manager) {
  if (!board) return '';
  const n = manager ? claimableCount(board) : 0;
  if (n > 0) return String(n);
  return board.day ? `${num(board.day.completed)}/${missionsOf(board.day).length}` : '';
}

export function waitingText(board) {
  const coins = num(board?.day?.coinsClaimable) + num(board?.month?.coinsClaimable) + num(board?.backlog?.coins);
  const xp = num(board?.day?.xpClaimable) + num(board?.month?.xpClaimable) + num(board?.backlog?.xp);
  const parts = [];
  if (coins > 0) parts.push(`${formatCoins(coins)} monedas`);
  if (xp > 0) parts.push(`${formatCoins(xp)} de XP de clan`);
  return parts.join(' y ');
}

export function claimKey(scope, missionId, period) {
  return period ? `${scope}:${missionId}:${period}` : `${scope}:${missionId}`;
}

export function barPercent(value, target) {
  const t = num(target) || 1;
  return Math.min(100, Math.max(0, Math.round((num(value) / t) * 100)));
}

const HOURS = new Intl.NumberFormat('es-ES', { maximumFractionDigits: 1 });
const TIME_METRICS = new Set(['playSec', 'holdSec', 'zoneSec', 'contestedSec', 'apexHoldSec', 'highlandHoldSec', 'fullSetSec']);

export function metricText(metric, value) {
  if (TIME_METRICS.has(metric)) return `${HOURS.format(num(value) / 3600)} h`;
  if (metric === 'deposits') return `${formatCoins(num(value))} monedas`;
  return formatCoins(num(value));
}

export function progressText(mission) {
  const target = num(mission?.target);
  return `${metricText(mission?.metric, Math.min(num(mission?.value), target))} / ${metricText(mission?.metric, target)}`;
}

export function rewardChip(reward) {
  return reward?.kind === 'xp' ? `+${formatCoins(num(reward.amount))} XP de clan` : `+${formatCoins(num(reward?.amount))} monedas`;
}

// The success line of a claim from the answer's rewards.
export function claimedText(answer) {
  const list = Array.isArray(answer?.rewards) ? answer.rewards : [];
  const parts = list.map((r) => (r?.kind === 'xp' ? `+${formatCoins(num(r.amount))} de XP de clan` : `+${formatCoins(num(r?.amount))} monedas`));
  return `¡Misión cobrada! ${parts.join(' y ')} depositados en el clan.`;
}
