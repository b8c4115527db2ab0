import { mount } from 'svelte';
import Label from '../lib/Label.svelte';
import '../lib/bridge.js';

mount(Label, { target: document.getElementById('app'), props: { label: 'tabbar' } });
