// Texts of the coin wallet: transfer states and the platform's refusal codes.

export const TRANSFER_STATUS = {
  completed: 'Completado',
  failed: 'No enviado',
  refunded: 'Reembolsado',
  review: 'En revisión: contacta al staff',
  checking: 'En proceso o pendiente de revisión',
  debiting: 'En proceso o pendiente de revisión',
  crediting: 'En proceso o pendiente de revisión',
  refunding: 'Reembolso en proceso o pendiente de revisión',
  credit_rejected: 'Abono rechazado: puedes cancelar y solicitar la devolución',
};

export const TRANSFER_ERRORS = {
  INVALID_RECIPIENT: 'Selecciona un amigo con Steam vinculado.',
  RECIPIENT_NOT_FRIEND: 'El destinatario ya no es un amigo aceptado de Manada.',
  RECIPIENT_NOT_FOUND: 'No se encontró al jugador.',
  PLAYER_UNAVAILABLE: 'No se pudo consultar al destinatario. No se descontaron monedas; vuelve a intentarlo.',
  BALANCE_UNAVAILABLE: 'No se pudo consultar tu saldo. No se descontaron monedas; vuelve a intentarlo.',
  RATE_LIMITED: 'El servicio está ocupado. No se descontaron monedas; vuelve a intentarlo más tarde.',
  TRANSFER_NOT_CANCELLABLE: 'Este envío no se puede cancelar automáticamente. Contacta al staff.',
  TRANSFER_NOT_FOUND: 'No se encontró el envío.',
  INVALID_AMOUNT: 'La cantidad debe estar entre 1 y 1.000.000.',
  INSUFFICIENT_FUNDS: 'No tienes monedas suficientes.',
  TRANSFER_PENDING: 'Tienes un envío pendiente de revisión. Contacta al staff.',
  STEAM_NOT_VERIFIED: 'Vincula tu cuenta de Steam.',
  GUILD_MEMBERSHIP_REQUIRED: 'Debes ser miembro del Discord.',
  REQUEST_ID_REUSED: 'El identificador del envío ya se usó. Contacta al staff.',
  INVALID_REQUEST_ID: 'Identificador de envío no válido.',
};

export function statusText(status) {
  if (typeof status !== 'string') return '';
  return Object.hasOwn(TRANSFER_STATUS, status) ? TRANSFER_STATUS[status] : status;
}

// The line after a send the platform answered: a known failure code's text, else the status's.
export function sentText(transfer) {
  const code = transfer?.failureCode;
  if (typeof code === 'string' && Object.hasOwn(TRANSFER_ERRORS, code)) return TRANSFER_ERRORS[code];
  return statusText(transfer?.status);
}

export const PENDING_OFFER = 'No se confirmó la respuesta. Reintenta el mismo envío; si no llegó al servidor, se iniciará ahora.';
export const UNCONFIRMED = 'Respuesta no confirmada. Reintenta el mismo envío antes de crear otro.';
export const HISTORY_LIMIT = 200;
