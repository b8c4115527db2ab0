// A settings change made right before the program restarts itself is on disk afterwards: the
// restart replaces the process at once, so the writer's 1.2 s wait must not be what saves it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { makeProfile, startProgram, waitFor } from './lib/program.mjs';

const MAIN_PAGE = /^thevorn:\/\/[^/]*\/index\.html/;

const profile = makeProfile('restart');
after(() => profile.remove());

function storedOpacity() {
  const file = path.join(profile.dirs.config, 'TheVornZandriOverlay', 'settings.json');
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8')).minimap?.opacity;
  } catch {
    return undefined;
  }
}

test('a settings patch sent just before a restart survives it', async () => {
  const program = await startProgram({ profile, logName: 'restart_flush' });
  try {
    await program.switchToPage(MAIN_PAGE);
    const patched = await program.invoke('patch_settings', { patch: { minimap: { opacity: 0.37 } } });
    assert.ok(!('err' in patched), `patch refused: ${JSON.stringify(patched)}`);
    assert.notEqual(storedOpacity(), 0.37, 'saved before the restart was asked for');
    // The answer never comes: the process image is replaced.
    program.invoke('plugin:process|restart', {}).catch(() => {});
    await waitFor('the patch on disk after the restart', () => storedOpacity() === 0.37, { timeoutMs: 10000 });
  } finally {
    await program.stop();
  }
});
