import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';

export default defineConfig({
  plugins: [svelte(), svelteTesting()],
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.js'],
    restoreMocks: true,
    setupFiles: ['test/setup-canvas.js', 'test/setup-contract.js'],
    // Component tests walk whole tabs in a simulated DOM; a machine with two busy cores needs
    // more than the default five seconds for the longest of them.
    testTimeout: 20000,
  },
});
