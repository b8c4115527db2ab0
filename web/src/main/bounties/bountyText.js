// Limits and texts of the bounties tab.

export const MIN_STAKE = 500;
export const MAX_POT = 50000;

export const BOUNTY_ERRORS = {
  TARGET_IDENTITY_UNAVAILABLE: 'No se pudo verificar el dinosaurio actual. No se cobró nada.',
  TARGET_ALREADY_HAS_BOUNTY: 'Ese jugador ya tiene una recompensa activa.',
  TARGET_COOLDOWN: 'Ese jugador está en el periodo de espera de dos horas.',
  INSUFFICIENT_FUNDS: 'No tienes suficientes Coins.',
  BOUNTY_LIMIT_EXCEEDED: 'El bote alcanzó el máximo de 50.000 Coins.',
  ACTIVE_BOUNTY_NOT_FOUND: 'La recompensa ya no está disponible.',
  COIN_DEBIT_UNCONFIRMED: 'El pago está en revisión. No repitas la operación; contacta con soporte.',
  COIN_TRANSACTION_REQUIRES_REVIEW: 'El pago está en revisión. Contacta con soporte antes de intentarlo de nuevo.',
};

// Refusals after which nothing was charged: the request id goes, so that a later payment of the
// same amount is a new request. The two review codes keep it.
export function definiteRefusal(code) {
  return Object.hasOwn(BOUNTY_ERRORS, code) && code !== 'COIN_DEBIT_UNCONFIRMED' && code !== 'COIN_TRANSACTION_REQUIRES_REVIEW';
}

export const STORAGE_WHAT = {
  restore: 'No se pudo restaurar la solicitud de Cazarecompenzas:',
  save: 'No se pudo guardar la solicitud de Cazarecompenzas para reintentos:',
  clear: 'No se pudo limpiar la solicitud de Cazarecompenzas:',
};

// "Name · Species · 42%" of a candidate or bounty target.
export function speciesLine(species, growth) {
  let text = String(species ?? '');
  if (typeof growth === 'number' && Number.isFinite(growth)) text += ` · ${Math.round(growth * 100)}%`;
  return text;
}
