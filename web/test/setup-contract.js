// Every scripted core of a page test holds the page to the core's contract: the contract and the
// core's sample answers are in place before any test runs, and a test that leaves a departure
// from them (a call the core would refuse, a listener for an event nobody sends, a scripted
// answer the core never gives) fails.
import { afterEach } from 'vitest';
import contract from './core-contract.json';
import samples from './core-samples.json';

globalThis.__thevornCoreContract = contract;
globalThis.__thevornCoreSamples = samples;

afterEach(() => {
  const found = [];
  for (const bridge of globalThis.__thevornBridges ?? []) found.push(...bridge.takeViolations());
  if (found.length > 0) throw new Error(`the page and its script left the core's contract:\n- ${found.join('\n- ')}`);
});
