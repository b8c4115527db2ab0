// The core's contract and samples for the scripted core of the browser runs (screenshots,
// benchmarks): a page script that puts them where createScriptedBridge looks, and the check
// every run makes after each page, so a page or a script that leaves the contract fails the run
// as it fails a page test.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const read = (name) => fs.readFileSync(path.join(here, name), 'utf8');

// To put before the scripted core's source in a page's init script.
export const contractScript = `globalThis.__thevornCoreContract = ${read('core-contract.json')};\nglobalThis.__thevornCoreSamples = ${read('core-samples.json')};\n`;

// The departures from the contract that the page's scripted cores saw since the last call.
export function takeViolations(page) {
  return page.evaluate(() => [...(globalThis.__thevornBridges ?? [])].flatMap((bridge) => bridge.takeViolations()));
}
