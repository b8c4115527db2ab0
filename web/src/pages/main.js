import { mount } from 'svelte';
import { installErrorHook } from '../lib/prime.js';
import App from '../main/App.svelte';
import '../styles/main.css';

installErrorHook('main');
mount(App, { target: document.getElementById('app') });
