import '../lib/bridge.js';
import '../hud/hud.css';
import { HudPage } from '../hud/hudPage.js';

const page = new HudPage(document.getElementById('app'));
page.start().catch((e) => console.error('HUD start failed', e));
