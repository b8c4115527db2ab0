import { describe, it, expect, afterEach, vi } from 'vitest';

// site.js reads the core's origins once, when it is first imported: each case sets the global
// the core's document-start script defines, then imports a fresh copy.
async function freshSite(origins) {
  vi.resetModules();
  if (origins === undefined) {
    delete globalThis.__thevornOrigins;
  } else {
    globalThis.__thevornOrigins = origins;
  }
  return import('../src/lib/site.js');
}

afterEach(() => {
  delete globalThis.__thevornOrigins;
  vi.resetModules();
});

describe('site origins', () => {
  it('takes the origins the core injected', async () => {
    const site = await freshSite({ community: 'http://127.0.0.1:4567', tracking: 'http://127.0.0.1:4568' });
    expect(site.PLATFORM_URL).toBe('http://127.0.0.1:4567');
    expect(site.PLATFORM_HOST).toBe('127.0.0.1:4567');
    expect(site.TRACKING_URL).toBe('http://127.0.0.1:4568');
  });

  it('keeps its own constants without the core', async () => {
    const site = await freshSite(undefined);
    expect(site.PLATFORM_URL).toBe('https://platform.example');
    expect(site.PLATFORM_HOST).toBe('platform.example');
    expect(site.TRACKING_URL).toBe('https://vornpilot.example.invalid');
  });

  it('falls back per origin when the core left one out or sent no text', async () => {
    const site = await freshSite({ tracking: 'https://tracking.example', community: '' });
    expect(site.PLATFORM_URL).toBe('https://platform.example');
    expect(site.TRACKING_URL).toBe('https://tracking.example');
    const other = await freshSite({ community: 42 });
    expect(other.PLATFORM_URL).toBe('https://platform.example');
  });
});
