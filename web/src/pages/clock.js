import '../lib/bridge.js';
import '../clock/war-panel.css';
import { WarPanel } from '../clock/war-panel.js';

const panel = new WarPanel(document.getElementById('app'));
panel.start().catch((e) => console.error('clan-war panel start failed', e));
