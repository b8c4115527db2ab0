// What the user may do on one clan page, from that page's own `viewerRole` (never the role the
// user holds in their own clan: a leader looking at another clan has no rights there).
export const MANAGERS = new Set(['leader', 'officer']);

export function pageRights(viewerRole) {
  const role = viewerRole === 'leader' || viewerRole === 'officer' || viewerRole === 'member' ? viewerRole : null;
  const member = role !== null;
  const manager = MANAGERS.has(role);
  const leader = role === 'leader';
  return {
    role,
    member,
    manager,
    leader,
    tabs: ['resumen', 'miembros', ...(member ? ['visibilidad', 'misiones', 'economia'] : []), ...(leader ? ['gestion'] : [])],
  };
}

// The management buttons on one member's line.
export function memberButtons(viewerRole, member, selfSteamId) {
  const rights = pageRights(viewerRole);
  const target = member?.role;
  const none = { promote: false, demote: false, handOver: false, kick: false };
  if (!rights.manager || !member?.steamId || member.steamId === selfSteamId || target === 'leader') return none;
  if (rights.leader) {
    return { promote: target === 'member', demote: target === 'officer', handOver: true, kick: true };
  }
  return { ...none, kick: target === 'member' };
}

// Claims need a manager of the user's own clan looking at that same clan.
export function mayClaim(viewerRole, mine, openClanId) {
  return MANAGERS.has(viewerRole) && MANAGERS.has(mine?.role) && mine?.clan?.id != null && String(mine.clan.id) === String(openClanId);
}

// Two-step confirmation: a first press arms, a second press of the same key within a gesture
// (500 ms) does not count, a later one confirms.
export const CONFIRM_GRACE_MS = 500;

export function createConfirm(now = () => Date.now()) {
  let key = null;
  let at = 0;
  return {
    get armed() {
      return key;
    },
    // True when this press confirms `k`; else `k` is armed (or stays armed).
    press(k) {
      if (key === k) {
        if (now() - at < CONFIRM_GRACE_MS) return false;
        key = null;
        return true;
      }
      key = k;
      at = now();
      return false;
    },
    disarm() {
      key = null;
    },
  };
}
