import { mount } from 'svelte';
import { installErrorHook } from '../lib/prime.js';
import Label from '../lib/Label.svelte';
import { emit } from '../lib/platform.js';

installErrorHook('minimap');
mount(Label, { target: document.getElementById('app'), props: { label: 'minimap' } });
// The core starts placing the minimap once its page is up.
emit('minimap://ready').catch(() => {});
