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
    rollupOptions: {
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
