// Texts of the shop: purchase states and the platform's refusal codes.

export const PURCHASE_STATES = {
  applied: { label: 'Aplicado', style: 'ok' },
  refunded: { label: 'Reembolsado', style: 'warning' },
  failed: { label: 'No cobrado', style: 'warning' },
  pending: { label: 'Pendiente', style: 'warning' },
  charged: { label: 'En revisión', style: 'error' },
  charge_unknown: { label: 'En revisión', style: 'error' },
  refund_failed: { label: 'En revisión', style: 'error' },
};

export function purchaseState(status) {
  return Object.hasOwn(PURCHASE_STATES, status) ? PURCHASE_STATES[status] : { label: String(status ?? ''), style: 'warning' };
}

export const SHOP_ERRORS = {
  STEAM_NOT_VERIFIED: 'Vincula tu cuenta de Steam para usar la tienda.',
  STEAM_REQUIRED: 'Vincula tu cuenta de Steam para usar la tienda.',
  GUILD_MEMBERSHIP_REQUIRED: 'Necesitas ser miembro del Discord para usar esta sección.',
  PRODUCT_NOT_FOUND: 'Ese potenciador ya no existe.',
  INVALID_PRODUCT_ID: 'Potenciador no válido.',
  NOT_AVAILABLE: 'Este potenciador todavía no está disponible.',
  NOT_IN_GAME: 'Debes estar conectado al juego con un dino vivo.',
  INSUFFICIENT_FUNDS: 'No tienes monedas suficientes.',
  ALREADY_FULL: 'Esa barra ya está llena; no se cobró nada.',
  PURCHASE_IN_PROGRESS: 'Ya hay una compra en curso. Espera unos segundos.',
  STAT_UNREADABLE: 'No se pudo leer el estado de tu dino. No se cobró nada; inténtalo otra vez.',
  NUTRIENTS_UNAVAILABLE: 'Los nutrientes no están disponibles ahora mismo. No se cobró nada.',
  EFFECT_FAILED: 'No se pudo aplicar la compra. Tus monedas fueron reembolsadas.',
  HIGHER_TIER_ACTIVE: 'Ya tienes un rango superior activo; no se cobró nada.',
  ALREADY_PERMANENT: 'Ya tienes este rango de forma permanente; no se cobró nada.',
  TIER_UNAVAILABLE: 'Los rangos no están disponibles ahora mismo. No se cobró nada.',
  PLAYER_NOT_FOUND: 'VornPilot no te encuentra como jugador.',
  NOT_CONFIGURED: 'La tienda no está configurada en el servidor.',
  UPSTREAM_TIMEOUT: 'VornPilot tardó demasiado en responder.',
  UPSTREAM_UNREACHABLE: 'No se pudo contactar con VornPilot.',
  RATE_LIMITED: 'Demasiadas peticiones. Espera un minuto.',
  CLAN_SHOP_DELIVERY_UNCERTAIN: 'No se confirmó la entrega. No repitas el uso y contacta al staff.',
  CLAN_SHOP_REDEEM_PENDING: 'Hay una entrega pendiente de revisión.',
  CLAN_SHOP_ITEM_UNAVAILABLE: 'Ese regalo ya no está disponible.',
};

// Codes after which the platform took nothing, or finished the purchase: the request id goes.
// After a transport failure, an unknown code or a purchase still running it stays for the retry.
const KEEPS_ID = new Set(['PURCHASE_IN_PROGRESS', 'UPSTREAM_TIMEOUT', 'UPSTREAM_UNREACHABLE']);

export function dropsRequestId(code) {
  return Object.hasOwn(SHOP_ERRORS, code) && !KEEPS_ID.has(code);
}

export const HISTORY_LIMIT = 200;
