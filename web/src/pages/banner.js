import '../lib/bridge.js';
import '../banner/banner.css';
import { BannerPage } from '../banner/bannerPage.js';

const page = new BannerPage(document.getElementById('app'));
page.start().catch((e) => console.error('banner start failed', e));
