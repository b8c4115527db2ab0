import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { resolve } from 'node:path';

// One HTML entry per window label; the main window's page is index.html. voice.html is the
// page of the voice host, the helper program that runs the voice engine with WebRTC.
const pages = ['index', 'minimap', 'clock', 'hud', 'banner', 'tabbar', 'voice'];

export default defineConfig({
  plugins: [svelte()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The pages are embedded in the executable and read from memory, so the web's 500 kB advice
    // (download time) does not apply; the largest chunks (the main page, livekit-client) weigh
    // 0.5 to 0.8 MB. The limit stays as a tripwire for a bundle that balloons.
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      // Svelte's compiler is most of the build's time by design; the timing report would print on
      // every build of a busy machine without pointing at anything to mend.
      checks: { bundlerTimings: false },
      preserveEntrySignatures: 'strict',
      // The bridge is an entry of its own: every page shares one copy with all its exports.
      input: {
        ...Object.fromEntries(pages.map((p) => [p, resolve(import.meta.dirname, `${p}.html`)])),
        bridge: resolve(import.meta.dirname, 'src/lib/bridge.js'),
      },
    },
  },
  server: { port: 1420, strictPort: true },
});
