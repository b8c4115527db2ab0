// Latest answer wins: each request takes a number, and an answer is applied only when no newer
// request started since and its owner still exists.
export class LatestGate {
  #issued = 0;
  #closed = false;

  next() {
    return ++this.#issued;
  }

  // True while the answer of request `n` may still be applied.
  current(n) {
    return !this.#closed && n === this.#issued;
  }

  close() {
    this.#closed = true;
  }

  get closed() {
    return this.#closed;
  }
}
