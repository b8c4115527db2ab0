import { installErrorHook } from '../lib/prime.js';
import '../minimap/minimap.css';
import { startMinimap } from '../minimap/page.js';

installErrorHook('minimap');
startMinimap(window);
