import { describe, it, expect, vi } from 'vitest';
import { followAuthState } from '../src/main/auth-follow.js';

// A read whose answers the test hands out one by one.
function scriptedReads() {
  const pending = [];
  const read = vi.fn(
    () =>
      new Promise((resolve, reject) => {
        pending.push({ resolve, reject });
      }),
  );
  return { read, next: () => pending.shift() };
}

function setup(extra = {}) {
  const reads = scriptedReads();
  const seen = [];
  let timer = null;
  const timers = {
    setTimeout: (fn, ms) => {
      timer = { fn, ms };
      return timer;
    },
    clearTimeout: (t) => {
      if (t === timer) timer = null;
    },
  };
  const follow = followAuthState({
    read: reads.read,
    onState: (s) => seen.push(['state', s]),
    onError: (e) => seen.push(['error', e]),
    retryMs: 5000,
    timers,
    ...extra,
  });
  const fire = async () => {
    const t = timer;
    timer = null;
    await t.fn();
  };
  return { reads, seen, follow, fire, timer: () => timer };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('followAuthState', () => {
  it('a failed read hands on its text and is tried again until one answers', async () => {
    const { reads, seen, follow, fire, timer } = setup();
    follow.start();
    reads.next().reject('connect failed');
    await flush();
    expect(seen).toEqual([['error', 'connect failed']]);
    expect(timer().ms).toBe(5000);
    fire();
    reads.next().reject(new Error('still down'));
    await flush();
    expect(seen.at(-1)).toEqual(['error', 'still down']);
    fire();
    reads.next().resolve({ loggedIn: true, guildMember: true });
    await flush();
    expect(seen.at(-1)).toEqual(['state', { loggedIn: true, guildMember: true }]);
    expect(timer()).toBeNull();
    expect(reads.read).toHaveBeenCalledTimes(3);
  });

  it('an announced state ends the tries and outranks a read that was under way', async () => {
    const { reads, seen, follow, timer } = setup();
    follow.start();
    reads.next().reject('down');
    await flush();
    expect(timer()).not.toBeNull();
    follow.announce({ loggedIn: false });
    expect(timer()).toBeNull();
    expect(seen.at(-1)).toEqual(['state', { loggedIn: false }]);

    const second = setup();
    second.follow.start();
    second.follow.announce({ loggedIn: true });
    second.reads.next().resolve({ loggedIn: false });
    await flush();
    expect(second.seen).toEqual([['state', { loggedIn: true }]]);
    expect(second.timer()).toBeNull();
  });

  it('nothing happens after stop', async () => {
    const { reads, seen, follow, timer } = setup();
    follow.start();
    follow.stop();
    reads.next().reject('down');
    await flush();
    expect(seen).toEqual([]);
    expect(timer()).toBeNull();
    follow.announce({ loggedIn: true });
    expect(seen).toEqual([]);
  });
});
