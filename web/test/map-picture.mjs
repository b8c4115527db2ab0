// A generated map-like picture (land, water, ridges) as PNG bytes, for the browser screenshots:
// the pages load the basemap by address, and the test browser has no local-file protocol.
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// pixel(x, y) -> [r, g, b, a]
export function encodePng(width, height, pixel) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  let o = 0;
  for (let y = 0; y < height; y++) {
    raw[o++] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = pixel(x, y);
      raw[o++] = r;
      raw[o++] = g;
      raw[o++] = b;
      raw[o++] = a;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const wave = (x, y) => Math.sin(x / 37) * Math.cos(y / 53) + 0.5 * Math.sin((x + y) / 23) + 0.3 * Math.cos((x - 2 * y) / 17);

export function basemapPng(width = 500, height = 400) {
  return encodePng(width, height, (x, y) => {
    const nx = x / width - 0.5;
    const ny = y / height - 0.5;
    const coast = Math.hypot(nx * 1.1, ny * 1.3) + 0.06 * wave(x, y);
    if (coast > 0.47) return [22, 48, 64, 255];
    if (coast > 0.45) return [196, 180, 128, 255];
    const river = Math.abs(ny - 0.25 * Math.sin(nx * 7)) < 0.008;
    if (river) return [46, 96, 112, 255];
    const h = wave(x, y);
    if (h > 1.1) return [120, 112, 96, 255];
    const g = 70 + Math.round(25 * h);
    return [44 + Math.round(10 * h), g, 40, 255];
  });
}

export function freshwaterPng(width = 250, height = 200) {
  return encodePng(width, height, (x, y) => (Math.abs(Math.sin(x / 19) * 30 + 90 - y) < 2 ? [126, 184, 160, 220] : [0, 0, 0, 0]));
}
