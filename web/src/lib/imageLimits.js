// Limits for images from outside before they are decoded: a file over 32 MiB, or a side over
// 16384 pixels in its header, is refused (decoding one would take the page's memory).
export const MAX_IMAGE_BYTES = 32 * 1024 * 1024;
export const MAX_IMAGE_SIDE = 16384;

const u16be = (b, i) => (b[i] << 8) | b[i + 1];
const u32be = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
const u16le = (b, i) => b[i] | (b[i + 1] << 8);
const u24le = (b, i) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);

// [width, height] from a PNG, JPEG, WebP or GIF header, or null when it cannot tell.
export function imageHeaderSize(bytes) {
  const b = bytes;
  if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return [u32be(b, 16), u32be(b, 20)];
  if (b.length >= 10 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46) return [u16le(b, 6), u16le(b, 8)];
  if (b.length >= 30 && u32be(b, 0) === 0x52494646 && u32be(b, 8) === 0x57454250) {
    const chunk = String.fromCharCode(b[12], b[13], b[14], b[15]);
    if (chunk === 'VP8X') return [u24le(b, 24) + 1, u24le(b, 27) + 1];
    if (chunk === 'VP8L') {
      const v = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
      return [(v & 0x3fff) + 1, ((v >>> 14) & 0x3fff) + 1];
    }
    if (chunk === 'VP8 ') return [u16le(b, 26) & 0x3fff, u16le(b, 28) & 0x3fff];
    return null;
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    let i = 2;
    while (i + 9 < b.length) {
      if (b[i] !== 0xff) return null;
      const marker = b[i + 1];
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return [u16be(b, i + 7), u16be(b, i + 5)];
      }
      i += 2 + u16be(b, i + 2);
    }
  }
  return null;
}

// Throws when the image must not be decoded.
export function checkImageLimits(bytes) {
  if (bytes.length > MAX_IMAGE_BYTES) throw new Error('image too large');
  const size = imageHeaderSize(bytes);
  if (size && (size[0] > MAX_IMAGE_SIDE || size[1] > MAX_IMAGE_SIDE)) throw new Error('image too large');
}
