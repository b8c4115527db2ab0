import '../lib/bridge.js';
import '../tabbar/tabbar.css';
import { buildTabbar } from '../tabbar/tabbarPage.js';

buildTabbar(document.getElementById('app'));
