// State of the clans tab and every call it makes. Loads are numbered: an answer applies only
// when it is the newest and the open clan and search text are still those it was asked for, and
// nothing applies after the tab went away. Coin-moving calls are never retried by the page.
import * as api from '../../lib/api.js';
import { isRequestId, freshRequestId } from '../../lib/pendingRequest.js';
import { clanErrorText, splitError, num, CLAN_ERRORS } from './clan-format.js';
import { pageRights, mayClaim, createConfirm } from './clan-rights.js';
import { claimedText } from './missions.js';

export const P = '/api/me/clans';
export const REFRESH_MS = 30000;
export const SEARCH_MS = 250;

const EMPTY_MINE = Object.freeze({ role: null, clan: null, invites: [], requests: [], pending: [], allyIds: [] });

function mineOf(value) {
  if (!value || typeof value !== 'object') return { ...EMPTY_MINE };
  const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
  return {
    role: typeof value.role === 'string' ? value.role : null,
    clan: value.clan && typeof value.clan === 'object' ? value.clan : null,
    invites: list(value.invites),
    requests: list(value.requests),
    pending: list(value.pending).slice(0, 100),
    allyIds: Array.isArray(value.allyIds) ? value.allyIds.map(String) : [],
  };
}

const enc = encodeURIComponent;

export const SHOP_FINAL_CODES = new Set([
  'INSUFFICIENT_CLAN_FUNDS', 'NOT_IN_GAME', 'ALREADY_FULL', 'ALREADY_AT_TARGET', 'HIGHER_TIER_ACTIVE', 'ALREADY_PERMANENT',
  'PURCHASE_IN_PROGRESS', 'CLAN_SHOP_CHARGE_REJECTED', 'NOT_A_MEMBER', 'LEADER_REQUIRED', 'PRODUCT_NOT_FOUND', 'INVALID_REQUEST',
]);

const SAFE_ID = /^[0-9A-Za-z_.:-]{1,80}$/;

// A stored pending purchase, checked; anything else is null.
export function readPendingPurchase(text) {
  let v;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object') return null;
  if (typeof v.productId !== 'string' || !SAFE_ID.test(v.productId)) return null;
  if (typeof v.recipientId !== 'string' || !SAFE_ID.test(v.recipientId)) return null;
  if (v.delivery !== 'saved' && v.delivery !== 'instant') return null;
  if (!isRequestId(v.requestId)) return null;
  return { productId: v.productId, recipientId: v.recipientId, delivery: v.delivery, requestId: v.requestId };
}

export class ClanStore {
  config = $state(null);
  clans = $state([]);
  territories = $state(null);
  mine = $state({ ...EMPTY_MINE });
  balance = $state(null);
  search = $state('');
  openId = $state(null);
  detail = $state(null);
  board = $state(null);
  history = $state(null);
  tab = $state('resumen');
  loading = $state(false);
  busy = $state(false);
  errorFlash = $state('');
  okFlash = $state('');
  section = $state(null);
  armed = $state(null);
  foundOpen = $state(false);
  mapOpen = $state(false);
  profileId = $state(null);
  claiming = $state(null);
  adminEdited = $state(false);
  // economy and administration
  visibility = $state(null);
  visError = $state('');
  visBusy = $state(false);
  historyLoading = $state(false);
  shop = $state(null);
  shopError = $state('');
  shopHidden = $state(false);
  skins = $state(null);
  skinsError = $state('');
  skinsLoading = $state(false);

  #loadSeq = 0;
  #searchSeq = 0;
  #claimSeq = 0;
  #confirm;
  #searchTimer = null;
  #refreshTimer = null;
  #alive = true;
  #fastConfirm = null;

  constructor({ now = () => Date.now() } = {}) {
    this.#confirm = createConfirm(now);
  }

  get searching() {
    return this.search.trim() !== '';
  }

  get rights() {
    return pageRights(this.detail?.viewerRole ?? null);
  }

  get canClaim() {
    return mayClaim(this.detail?.viewerRole ?? null, this.mine, this.openId);
  }

  get selfSteamId() {
    return typeof this.detail?.selfSteamId === 'string' ? this.detail.selfSteamId : null;
  }

  /* ---------- lifecycle ---------- */

  start() {
    this.#alive = true;
    this.load(false);
    this.#refreshTimer = setInterval(() => this.#periodic(), REFRESH_MS);
  }

  stop() {
    this.#alive = false;
    clearInterval(this.#refreshTimer);
    clearTimeout(this.#searchTimer);
    this.#refreshTimer = null;
    this.#searchTimer = null;
  }

  get alive() {
    return this.#alive;
  }

  #periodic() {
    if (this.busy || this.visBusy || this.historyLoading || this.foundOpen) return;
    if (typeof document !== 'undefined') {
      if (document.hidden) return;
      const el = document.activeElement;
      if (el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT')) return;
    }
    this.load(true);
  }

  /* ---------- loading ---------- */

  async load(silent = false) {
    const seq = ++this.#loadSeq;
    const openId = this.openId;
    const search = this.search;
    if (!silent) this.loading = true;
    const withSearch = openId === null && search !== '';
    const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    const [dir, bal, det, board, hist] = await Promise.all([
      settle(api.friendsApi('GET', withSearch ? `${P}?search=${enc(search)}` : P)),
      settle(api.friendsApi('GET', '/api/me/vornpilot-balance')),
      openId === null ? Promise.resolve(null) : settle(api.friendsApi('GET', `${P}/${enc(openId)}`)),
      settle(api.friendsApi('GET', `${P}/missions`)),
      openId === null ? settle(api.friendsApi('GET', `${P}/territory-history`)) : Promise.resolve(null),
    ]);
    // Only the newest load for the same clan and search text may draw.
    if (!this.#alive || seq !== this.#loadSeq || this.openId !== openId || this.search !== search) return;
    if (hist) this.history = hist.ok && hist.value && typeof hist.value === 'object' ? hist.value : null;
    this.board = board.ok && board.value?.day ? board.value : null;
    if (dir.ok) {
      const d = dir.value ?? {};
      if (d.config && typeof d.config === 'object') this.config = d.config;
      else if (!this.config) this.config = {};
      this.clans = Array.isArray(d.clans) ? d.clans : [];
      this.territories = d.territories ?? null;
      this.mine = mineOf(d.mine);
    }
    this.balance = bal.ok && typeof bal.value?.balance === 'number' && Number.isFinite(bal.value.balance) ? bal.value.balance : null;
    // Cleared first: a message this load sets (a clan page that cannot be opened) must stay.
    if (!silent) this.errorFlash = '';
    if (openId !== null && det) {
      if (!det.ok) {
        this.openId = null;
        this.detail = null;
        this.errorFlash = clanErrorText(det.error);
        this.okFlash = '';
      } else {
        this.detail = det.value && typeof det.value === 'object' ? det.value : { clan: {} };
        if (!this.rights.tabs.includes(this.tab)) this.tab = 'resumen';
        this.#loadPanes(openId);
      }
    }
    if (!dir.ok) {
      this.errorFlash = clanErrorText(dir.error);
      this.okFlash = '';
      if (!this.config) this.config = {};
    }
    this.loading = false;
  }

  #stillOn(openId) {
    return this.#alive && this.openId === openId;
  }

  #loadPanes(openId) {
    if (!this.rights.member) return;
    api.friendsApi('GET', `${P}/map-visibility`).then(
      (v) => {
        if (!this.#stillOn(openId)) return;
        this.visibility = v && typeof v === 'object' ? v : null;
        this.visError = '';
      },
      (e) => this.#stillOn(openId) && (this.visError = clanErrorText(e)),
    );
    if (this.config?.clanShopEnabled === true) {
      api.friendsApi('GET', `${P}/shop`).then(
        (s) => {
          if (!this.#stillOn(openId)) return;
          this.shop = s && typeof s === 'object' ? s : {};
          this.shopError = '';
          this.shopHidden = false;
        },
        (e) => {
          if (!this.#stillOn(openId)) return;
          if (String(e?.message ?? e).includes('CLAN_SHOP_DISABLED')) {
            this.shopHidden = true;
            this.shopError = '';
          } else this.shopError = clanErrorText(e);
        },
      );
    }
    if (this.config?.clanSkins?.enabled) {
      if (!this.skins) this.skinsLoading = true;
      api.friendsApi('GET', `${P}/skins`).then(
        (s) => {
          if (!this.#stillOn(openId)) return;
          this.skins = s && typeof s === 'object' ? s : {};
          this.skinsError = '';
          this.skinsLoading = false;
        },
        (e) => {
          if (!this.#stillOn(openId)) return;
          this.skinsError = clanErrorText(e);
          this.skinsLoading = false;
        },
      );
    }
  }

  typeSearch(text) {
    this.search = String(text ?? '').slice(0, 40);
    clearTimeout(this.#searchTimer);
    this.#searchTimer = setTimeout(() => this.#runSearch(), SEARCH_MS);
  }

  async #runSearch() {
    const seq = ++this.#searchSeq;
    const text = this.search;
    const trimmed = text.trim();
    try {
      const answer = await api.friendsApi('GET', trimmed ? `${P}?search=${enc(trimmed)}` : P);
      if (!this.#alive || seq !== this.#searchSeq || this.search !== text || this.openId !== null) return;
      this.clans = Array.isArray(answer?.clans) ? answer.clans : [];
    } catch (e) {
      if (!this.#alive || seq !== this.#searchSeq) return;
      this.errorFlash = clanErrorText(e);
      this.okFlash = '';
    }
  }

  /* ---------- navigation ---------- */

  openClan(id) {
    if (id == null || id === '') return;
    this.openId = String(id);
    this.tab = 'resumen';
    this.detail = null;
    this.visibility = null;
    this.visError = '';
    this.shop = null;
    this.shopError = '';
    this.shopHidden = false;
    this.skins = null;
    this.skinsError = '';
    this.errorFlash = '';
    this.okFlash = '';
    this.section = null;
    this.adminEdited = false;
    this.disarm();
    this.load(false);
  }

  closeClan() {
    this.openId = null;
    this.detail = null;
    this.section = null;
    this.disarm();
    this.load(false);
  }

  /* ---------- confirmations ---------- */

  // True when this press runs the action; else the key is armed.
  confirm(key) {
    const ok = this.#confirm.press(key);
    this.armed = this.#confirm.armed;
    return ok;
  }

  disarm() {
    this.#confirm.disarm();
    this.armed = null;
  }

  /* ---------- actions ---------- */

  flashError(text) {
    this.errorFlash = text;
    this.okFlash = '';
  }

  flashOk(text) {
    this.okFlash = text;
    this.errorFlash = '';
  }

  say(where, ok, text) {
    this.section = { where, ok, text };
  }

  // Runs one platform call; null when another runs or it failed.
  async action(method, suffix, body = null, where = null) {
    if (this.busy) return null;
    this.busy = true;
    this.disarm();
    try {
      const answer = await api.friendsApi(method, P + suffix, body);
      if (!this.#alive) return null;
      this.errorFlash = '';
      this.adminEdited = false;
      this.load(true);
      return answer && typeof answer === 'object' ? answer : {};
    } catch (e) {
      if (!this.#alive) return null;
      this.lastError = e;
      const text = clanErrorText(e);
      if (where) this.say(where, false, text);
      else this.flashError(text);
      this.load(true);
      return null;
    } finally {
      this.busy = false;
    }
  }

  #balanceChanged() {
    if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent('corvanth:balance-changed'));
  }

  async found(form) {
    const body = {
      name: form.name.trim(),
      tag: form.tag.trim(),
      description: form.description.trim(),
      color: form.color,
      icon: form.icon,
      joinMode: form.joinMode,
    };
    if (this.busy) return { error: null };
    this.busy = true;
    this.disarm();
    try {
      const answer = await api.friendsApi('POST', P, body);
      if (!this.#alive) return { ok: true };
      this.#balanceChanged();
      this.foundOpen = false;
      await this.load(true);
      const id = this.mine.clan?.id;
      if (id != null) {
        this.flashOk(answer?.descriptionSaved === false ? 'Clan fundado, pero la descripción no se pudo guardar; edítala en Ajustes.' : '¡Clan fundado!');
        const flash = this.okFlash;
        this.openClan(id);
        this.okFlash = flash;
      }
      return { ok: true };
    } catch (e) {
      this.#balanceChanged();
      return { error: clanErrorText(e) };
    } finally {
      this.busy = false;
    }
  }

  async join(clan) {
    const open = clan?.joinMode === 'open';
    if (await this.action('POST', '/join', { clanId: clan?.id })) this.flashOk(open ? 'Te uniste al clan.' : 'Solicitud enviada. El clan debe aceptarla.');
  }

  async answerInvite(clanId, accept) {
    if (await this.action('POST', '/invites/respond', { clanId, accept })) this.flashOk(accept ? 'Te uniste al clan.' : 'Invitación rechazada.');
  }

  async leave() {
    if (!this.confirm('leave')) return;
    if (await this.action('DELETE', '', null)) {
      this.flashOk('Has abandonado el clan.');
      this.#backToDirectory();
    }
  }

  async disband() {
    if (!this.confirm('disband')) return;
    if (await this.action('POST', '/disband', {})) {
      this.flashOk('Clan disuelto.');
      this.#backToDirectory();
    }
  }

  #backToDirectory() {
    const flash = this.okFlash;
    this.openId = null;
    this.detail = null;
    this.load(true);
    this.okFlash = flash;
  }

  async levelUp() {
    if (!this.confirm('level')) return;
    if (await this.action('POST', '/level-up', {})) this.flashOk('¡El clan subió de nivel!');
  }

  async invite(target) {
    const t = String(target ?? '').trim();
    if (!t) {
      this.say('recruit', false, CLAN_ERRORS.INVALID_TARGET);
      return false;
    }
    if (await this.action('POST', '/invites', { target: t }, 'recruit')) {
      this.say('recruit', true, `Invitación enviada a ${t}.`);
      return true;
    }
    return false;
  }

  withdrawInvite(steamId) {
    return this.action('DELETE', '/invites', { steamId });
  }

  answerRequest(steamId, accept) {
    return this.action('POST', '/requests', { steamId, accept });
  }

  async setRole(steamId, role) {
    if (role === 'leader' && !this.confirm(`leader:${steamId}`)) return;
    if (role === 'kick' && !this.confirm(`kick:${steamId}`)) return;
    await this.action('POST', '/members', { steamId, role });
  }

  /* ---------- missions ---------- */

  async claim(scope, missionId, period) {
    if (this.claiming || this.busy) return;
    const key = period ? `${scope}:${missionId}:${period}` : `${scope}:${missionId}`;
    const openId = this.openId;
    const seq = ++this.#claimSeq;
    this.claiming = key;
    this.section = null;
    const body = { scope, missionId };
    if (period) body.period = period;
    try {
      const answer = await api.friendsApi('POST', `${P}/missions/claim`, body);
      if (!this.#alive || seq !== this.#claimSeq || this.openId !== openId) return;
      if (answer?.ok === false) throw answer.error || 'CLAIM_FAILED';
      this.say('missions', true, claimedText(answer));
    } catch (e) {
      if (!this.#alive || seq !== this.#claimSeq || this.openId !== openId) return;
      this.say('missions', false, clanErrorText(e));
    } finally {
      if (seq === this.#claimSeq) this.claiming = null;
      if (this.#alive) this.load(true);
    }
  }

  /* ---------- bank ---------- */

  async bank(kind, amountText) {
    const amount = Math.floor(Number(amountText));
    if (!Number.isFinite(amount) || amount < 1 || String(amountText ?? '').trim() === '') {
      this.say('bank', false, CLAN_ERRORS.INVALID_AMOUNT);
      return false;
    }
    if (kind === 'deposit' && this.balance !== null && amount > this.balance) {
      this.say('bank', false, CLAN_ERRORS.INSUFFICIENT_FUNDS);
      return false;
    }
    const answer = await this.action('POST', '/bank', { action: kind, amount }, 'bank');
    this.#balanceChanged();
    if (!answer) return false;
    this.say('bank', true, kind === 'deposit' ? `Depositaste ${amount} monedas.` : `Retiraste ${amount} monedas.`);
    return true;
  }

  /* ---------- shop ---------- */

  pendingKey() {
    const clanId = this.detail?.clan?.id ?? this.openId;
    return `clan-shop-pending:${this.selfSteamId}:${clanId}`;
  }

  readPending() {
    if (!this.selfSteamId) return null;
    try {
      const text = localStorage.getItem(this.pendingKey());
      if (text === null) return null;
      const record = readPendingPurchase(text);
      if (!record) localStorage.removeItem(this.pendingKey());
      return record;
    } catch {
      return null;
    }
  }

  // One press of the shop button: arms, then buys (or repeats the pending purchase).
  async buy(choice, products, members) {
    const pending = this.readPending();
    const productId = pending?.productId ?? choice.productId;
    const recipientId = pending?.recipientId ?? choice.recipientId;
    const delivery = pending?.delivery ?? choice.delivery;
    if (!products.some((p) => String(p?.id) === productId)) return;
    if (!recipientId || !this.selfSteamId) return;
    if (!this.confirm(`shop-buy:${productId}:${recipientId}:${delivery}`)) return;
    let record = pending;
    if (!record) {
      const requestId = freshRequestId();
      record = requestId && { productId, recipientId, delivery, requestId };
    }
    try {
      if (!record) throw new Error('no id');
      localStorage.setItem(this.pendingKey(), JSON.stringify(record));
    } catch {
      this.say('shop', false, 'No se pudo guardar la referencia segura de compra.');
      return;
    }
    const key = this.pendingKey();
    const answer = await this.action('POST', '/shop/buy', record, 'shop');
    if (answer) {
      localStorage.removeItem(key);
      this.say('shop', true, answer?.order?.status === 'used' ? 'Producto aplicado.' : 'Producto guardado para el destinatario.');
      return;
    }
    const { code } = splitError(this.lastError);
    if (SHOP_FINAL_CODES.has(code)) localStorage.removeItem(key);
  }

  async redeem(orderId) {
    if (await this.action('POST', '/shop/redeem', { orderId }, 'shop')) this.say('shop', true, 'Producto aplicado.');
  }

  /* ---------- skins ---------- */

  async selectSkin(id) {
    if (!this.confirm(`skin:${id}`)) return false;
    if (await this.action('POST', '/skins/select', { skinId: id }, 'skin')) {
      this.say('skin', true, 'Skin del clan seleccionada.');
      return true;
    }
    return false;
  }

  async applySkin() {
    if (await this.action('POST', '/skins/apply', {}, 'skin')) this.say('skin', true, 'El juego confirmó la aplicación de la skin.');
  }

  /* ---------- visibility ---------- */

  async visibilityCall(method, suffix, body) {
    if (this.visBusy || !this.visibility) return;
    if (suffix === '/all' && this.visibility.canManage !== true) return;
    const openId = this.openId;
    this.visBusy = true;
    try {
      await api.friendsApi(method, `${P}/map-visibility${suffix}`, body);
      if (!this.#stillOn(openId)) return;
      this.visError = '';
      this.load(true);
    } catch (e) {
      if (this.#stillOn(openId)) this.visError = clanErrorText(e);
    } finally {
      this.visBusy = false;
    }
  }

  /* ---------- message, identity, ranks, settings ---------- */

  async postMotd(text) {
    const t = String(text ?? '');
    if (await this.action('POST', '/motd', { text: t }, 'motd')) this.say('motd', true, t.trim() === '' ? 'Mensaje quitado.' : 'Mensaje publicado.');
  }

  async customize(changes, total) {
    if (Object.keys(changes).length === 0) {
      this.say('cust', false, 'No hay cambios que aplicar.');
      return false;
    }
    if (total > 0 && !this.confirm('customize')) return false;
    const answer = await this.action('POST', '/customize', changes, 'cust');
    if (!answer) return false;
    this.say('cust', true, Array.isArray(answer.failed) && answer.failed.length > 0 ? 'Algunos cambios fallaron y se devolvió su costo.' : 'Cambios aplicados.');
    return true;
  }

  async createRank(name) {
    const n = String(name ?? '').trim();
    if (!n) {
      this.say('ranks', false, 'Escribe el nombre del rango.');
      return false;
    }
    if (!this.confirm('rank-create')) return false;
    if (await this.action('POST', '/ranks', { action: 'create', name: n }, 'ranks')) {
      this.say('ranks', true, 'Rango creado.');
      return true;
    }
    return false;
  }

  deleteRank(rankId) {
    return this.action('POST', '/ranks', { action: 'delete', rankId }, 'ranks');
  }

  assignRank(steamId, rankId) {
    return this.action('POST', '/ranks', { action: 'assign', steamId, rankId: rankId || null }, 'ranks');
  }

  async saveSettings(form) {
    const body = {
      icon: form.icon,
      description: form.description,
      joinMode: form.joinMode,
      rankNames: { leader: form.rankNames.leader, officer: form.rankNames.officer, member: form.rankNames.member },
    };
    if (await this.action('PATCH', '', body, 'settings')) this.say('settings', true, 'Cambios guardados.');
  }
}

export { num };
