// A page's local storage lives in the profile's webview data and survives a restart of the program.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, test } from 'node:test';

import { makeProfile, startProgram, waitFor } from './lib/program.mjs';

const MAIN_PAGE = /^thevorn:\/\/[^/]*\/index\.html/;
const KEY = 'e2e-restart-check';

const profile = makeProfile('storage');
after(() => profile.remove());

test('a value written by the main page is read back after the program is started again', async () => {
  const value = `kept-${crypto.randomUUID()}`;

  const first = await startProgram({ profile, logName: 'local_storage_first' });
  let firstProcesses;
  try {
    await first.switchToPage(MAIN_PAGE);
    await first.execute('localStorage.setItem(arguments[0], arguments[1]);', KEY, value);
    // WebKit writes storage a moment later; the program has no quit a driver can reach (it sits
    // in the tray), so wait for the write instead of relying on a flush at the end.
    const files = await waitFor('the value in the profile', () => profile.filesContaining(value).length > 0 && profile.filesContaining(value));
    assert.ok(files.every((file) => file.startsWith(profile.dirs.data)), `stored outside the data folder: ${files}`);
    firstProcesses = first.processes();
  } finally {
    await first.stop();
  }

  const second = await startProgram({ profile, logName: 'local_storage_second' });
  try {
    // A new program, not the first one handed a second start.
    assert.ok(!second.processes().some((pid) => firstProcesses.includes(pid)));
    await second.switchToPage(MAIN_PAGE);
    assert.equal(await second.execute('return localStorage.getItem(arguments[0]);', KEY), value);
  } finally {
    await second.stop();
  }
});
