// The page modules load without import circles: a module that is reached again while it is
// still being evaluated sees the bindings of the other side as not yet set.
import { describe, it, expect } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const src = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');
const STATIC_IMPORT = /(?:^|[\s;])(?:import|export)\s+(?:[^'";]*?\sfrom\s+)?['"](\.{1,2}\/[^'"]+)['"]/g;

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(file);
    return /\.(js|svelte)$/.test(entry.name) ? [file] : [];
  });
}

// Module -> the modules it imports statically (relative imports only).
export function importGraph(root) {
  const graph = new Map();
  for (const file of sources(root)) {
    const text = fs.readFileSync(file, 'utf8');
    const targets = [...text.matchAll(STATIC_IMPORT)].map((m) => path.resolve(path.dirname(file), m[1]));
    graph.set(file, targets.filter((t) => /\.(js|svelte)$/.test(t)));
  }
  return graph;
}

// Every circle, each as the list of its modules from the first one reached.
export function circles(graph) {
  const found = [];
  const state = new Map(); // file -> 'open' | 'done'
  const stack = [];
  const visit = (file) => {
    state.set(file, 'open');
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 'open') found.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(file, 'done');
  };
  for (const file of graph.keys()) if (!state.has(file)) visit(file);
  return found;
}

describe('page modules', () => {
  it('the circle finder sees a circle of three', () => {
    const graph = new Map([
      ['a', ['b']],
      ['b', ['c']],
      ['c', ['a']],
      ['d', ['a']],
    ]);
    expect(circles(graph)).toEqual([['a', 'b', 'c', 'a']]);
  });

  it('no module reaches itself through its imports', () => {
    const graph = importGraph(src);
    expect(graph.size).toBeGreaterThan(50);
    const named = circles(graph).map((c) => c.map((f) => path.relative(src, f)).join(' -> '));
    expect(named).toEqual([]);
  });
});
