// What an overlay page must give back when it goes away: unsubscribe functions, timers and
// listeners, released once, in any order. A subscription that completes after the release is
// released at once.
export class ReleaseList {
  #items = [];
  #released = false;

  get released() {
    return this.#released;
  }

  add(release) {
    if (this.#released) {
      try {
        release();
      } catch (e) {
        console.error('release failed', e);
      }
      return;
    }
    this.#items.push(release);
  }

  // A promise of an unsubscribe function (an event subscription).
  async addSubscription(subscription) {
    try {
      const unlisten = await subscription;
      if (typeof unlisten === 'function') this.add(unlisten);
    } catch (e) {
      console.error('subscription failed', e);
    }
  }

  release() {
    this.#released = true;
    const items = this.#items;
    this.#items = [];
    for (const release of items) {
      try {
        release();
      } catch (e) {
        console.error('release failed', e);
      }
    }
  }
}
