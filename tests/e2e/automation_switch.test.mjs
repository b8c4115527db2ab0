// Only the test build can be steered from outside: the shipped program ignores both switches,
// so no driver reaches pages that hold the bridge.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { automationOutcome, config, makeProfile } from './lib/program.mjs';

const cases = [
  {
    name: 'the shipped program refuses with --automation and THEVORN_AUTOMATION=1',
    binary: config.shippedProgram,
    args: ['--automation'],
    env: { THEVORN_AUTOMATION: '1' },
    expected: 'refused',
  },
  {
    name: 'the test build opens a session on THEVORN_AUTOMATION=1 alone',
    binary: config.program,
    args: [],
    env: { THEVORN_AUTOMATION: '1' },
    expected: 'session',
  },
  {
    name: 'the test build refuses without either switch',
    binary: config.program,
    args: [],
    env: {},
    expected: 'refused',
  },
];

// Each case starts a program of its own; they run side by side to keep the wait short.
describe('the automation switch', { concurrency: true }, () => {
  for (const [index, c] of cases.entries()) {
    test(c.name, { skip: c.binary ? false : 'program not built' }, async () => {
      const profile = makeProfile(`switch${index}`);
      Object.assign(profile.env, c.env);
      try {
        const outcome = await automationOutcome({
          profile,
          binary: c.binary,
          args: c.args,
          logName: `automation_switch_${index}`,
        });
        assert.equal(outcome, c.expected);
      } finally {
        profile.remove();
      }
    });
  }
});
