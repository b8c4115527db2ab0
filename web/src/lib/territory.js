// Territory data of the community platform as the pages read it, and what they derive from it:
// clan labels, countdowns, the territory rules cache and the rules block of one zone.
//
// TerritoryWarStatus (GET /api/me/territory-war): {enabled, clanId, serverNow, at?, territories:
//   [{id, name, phase, until, members, underAttack, attackStartedAt, attackers: [{members}],
//     owner: ClanRef|null, capturing: (ClanRef & {pct?})|null, species: [{key, count, cap, remaining}]}]}
// TerritoryListing (GET /api/public/territories): {enabled, territories: [{id, name, lat, long,
//   radiusM, enabled, owner, capturing: {id|clanId, name|tag, pct|progress}, contested}]}
// TerritoryHistory (GET /api/me/clans/territory-history): {holding: [{territoryId, since}],
//   events: [{kind, clan, territory, prev, at}]}
// TerritoryRules (GET /api/public/territory-rules): {enabled, zones: {name: ZoneRules},
//   defaultRewards?, windowSeconds, cooldownMinutes}
// ClanRef: {id?, tag?, name?, color?}.
import { invoke } from './platform.js';

export function clanLabel(clan) {
  const name = typeof clan?.name === 'string' && clan.name !== '' ? clan.name : 'Clan';
  const tag = clan?.tag;
  return typeof tag === 'string' && tag !== '' ? `[${tag}] ${name}` : name;
}

// "mm:ss" until `instant` (ms) seen from `now`; empty without an instant.
export function countdownText(instant, now) {
  if (instant == null || !Number.isFinite(Number(instant))) return '';
  const s = Math.max(0, Math.ceil((Number(instant) - now) / 1000));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

/* ---------- rules cache ---------- */

const RETRY_MS = 30_000;
const rulesCache = { rules: null, running: null, lastAttempt: -Infinity };

// The loaded rules, or null. One request at a time; a failure waits 30 s before the next try.
export function loadTerritoryRules(now = Date.now) {
  if (rulesCache.rules) return Promise.resolve(rulesCache.rules);
  if (rulesCache.running) return rulesCache.running;
  if (now() - rulesCache.lastAttempt < RETRY_MS) return Promise.resolve(null);
  rulesCache.lastAttempt = now();
  rulesCache.running = invoke('friends_api', { method: 'GET', path: '/api/public/territory-rules', body: null })
    .then(
      (answer) => {
        if (answer?.enabled === true && answer.zones && typeof answer.zones === 'object') rulesCache.rules = answer;
        return rulesCache.rules;
      },
      () => null,
    )
    .finally(() => {
      rulesCache.running = null;
    });
  return rulesCache.running;
}

// Forgets the cache (tests and a sign-out).
export function resetTerritoryRules() {
  rulesCache.rules = null;
  rulesCache.running = null;
  rulesCache.lastAttempt = -Infinity;
}

export function normaliseZoneName(name) {
  return String(name ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .trim()
    .replace(/\s+/g, ' ')
    .toLowerCase();
}

/* ---------- rules block: DOM nodes with text only, never markup ---------- */

function el(tag, className, ...children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  for (const child of children) {
    if (child == null) continue;
    node.append(typeof child === 'string' ? document.createTextNode(child) : child);
  }
  return node;
}

const num = (v) => String(Number.isFinite(Number(v)) ? Number(v) : 0);

function rewardsLine(rewards, withBonus) {
  const line = el('div', 'rules-rewards', el('b', null, `Recompensas cada ${num(rewards?.everyMin)} min:`), el('br'));
  if (withBonus && rewards?.bonusPercent != null) {
    line.append(
      el('span', 'rules-bonus', `+${num(rewards.bonusPercent)} % de pago`),
      ` ${num(rewards.xp)} XP para el clan · ${num(rewards.bank)} monedas para el banco · ${num(rewards.member)} monedas por integrante conectado`,
    );
  } else {
    const base = rewards?.base ?? rewards;
    line.append(
      `${num(base?.xp)} XP para el clan · ${num(base?.bank)} monedas para el banco · ${num(base?.member)} moneda por integrante conectado`,
    );
  }
  return line;
}

// The rules block of one zone as an element, or null when there is nothing to say. Uses the rules
// already loaded (`loadTerritoryRules`), or those given.
export function zoneRulesText(zoneName, rules = rulesCache.rules) {
  if (!rules?.zones) return null;
  const zone = rules.zones[normaliseZoneName(zoneName)];
  if (!zone) {
    return rules.defaultRewards ? el('div', 'zone-rules', rewardsLine(rules.defaultRewards, false)) : null;
  }
  const block = el(
    'div',
    'zone-rules',
    el(
      'div',
      'rules-title',
      el('b', null, String(zone.title ?? '')),
      ' ',
      el('span', 'rules-badge', zone.clanRequired ? 'Clan obligatorio' : 'Sin clan: entras libre'),
    ),
    el('div', null, el('b', null, 'Por clan:'), ` ${String(zone.perClan ?? '')}`),
  );
  if (zone.maxPerClan) {
    block.append(
      el('div', null, el('b', null, 'Territorios:'), ` un clan puede tener como máximo ${num(zone.maxPerClan)} de este tipo a la vez.`),
    );
  }
  // The bonus is a zone field; the rewards line reads it from the rewards it is given.
  block.append(rewardsLine({ ...zone.rewards, bonusPercent: zone.bonusPercent }, true));
  block.append(
    zone.allSpecies
      ? el('div', null, 'Entran ', el('b', null, 'todas'), ' las especies, cada una con su cupo por clan.')
      : el('div', 'rules-warning', 'Pteranodon no puede entrar.'),
  );
  for (const group of Array.isArray(zone.groups) ? zone.groups : []) {
    if (!Array.isArray(group?.species) || group.species.length === 0) continue;
    const line = el('div', 'rules-group', el('i', null, String(group.label ?? '')), ' ');
    for (const s of group.species) line.append(el('span', 'rules-chip', String(s?.name ?? ''), el('em', null, `×${num(s?.cap)}`)), ' ');
    block.append(line);
  }
  block.append(
    el(
      'div',
      'rules-foot',
      `×N = máximo por clan · con 2 o más clanes: ${num(rules.windowSeconds)} s para entrar · al salir el último, ${num(rules.cooldownMinutes)} min de espera`,
    ),
  );
  return block;
}
