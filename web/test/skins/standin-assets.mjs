// Stand-in files for the dinosaur viewer, written for page screenshots: one small skinned GLB
// (boxes on three joints, "Skin" and "Eye" materials, clips "Idle" and "Swim_Idle_Surface"),
// a pattern with the six key colours, a RAC map, a normal map and the shared detail map. The
// images are PNG; browsers decode by content, so the ".webp" names load the same way.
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

// RGBA pixels from fn(x, y) -> [r, g, b, a].
export function png(width, height, fn) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b, a = 255] = fn(x, y);
      raw.set([r, g, b, a], y * (width * 4 + 1) + 1 + x * 4);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const KEY = { body: [0, 255, 241], markings: [255, 0, 255], flank: [0, 1, 245], underbelly: [0, 255, 0], display: [255, 0, 0], detail: [255, 255, 0] };

export const pattern = () =>
  png(256, 256, (x, y) => {
    if (y > 196) return KEY.underbelly;
    if (y < 40) return KEY.display;
    if ((x + y) % 48 < 12) return KEY.markings;
    if (y > 150) return KEY.flank;
    if ((x * 7 + y * 13) % 97 < 5) return KEY.detail;
    return KEY.body;
  });
export const rac = () => png(128, 128, (x, y) => [0, 200 + ((x * y) % 55), 230 + (x % 25), 255]);
export const normal = () => png(128, 128, (x) => [128 + Math.round(30 * Math.sin(x / 6)), 128, 240, 255]);
export const detail = () => png(64, 64, (x, y) => [128 + ((x * 37 + y * 11) % 40) - 20, 128 + ((x * 13 + y * 29) % 40) - 20, 255, 255]);

/* ---------- the model ---------- */

function box([x0, y0, z0], [x1, y1, z1], joint) {
  const faces = [
    [[1, 0, 0], [[x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [x1, y0, z1]]],
    [[-1, 0, 0], [[x0, y0, z1], [x0, y1, z1], [x0, y1, z0], [x0, y0, z0]]],
    [[0, 1, 0], [[x0, y1, z0], [x0, y1, z1], [x1, y1, z1], [x1, y1, z0]]],
    [[0, -1, 0], [[x0, y0, z1], [x0, y0, z0], [x1, y0, z0], [x1, y0, z1]]],
    [[0, 0, 1], [[x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]]],
    [[0, 0, -1], [[x1, y0, z0], [x0, y0, z0], [x0, y1, z0], [x1, y1, z0]]],
  ];
  return faces.map(([n, corners]) => ({ n, corners, joint }));
}

function meshData(parts, offset = [0, 0, 0]) {
  const pos = [];
  const nor = [];
  const uv = [];
  const joints = [];
  const weights = [];
  const idx = [];
  for (const { n, corners, joint } of parts) {
    const base = pos.length / 3;
    for (const [x, y, z] of corners) {
      pos.push(x - offset[0], y - offset[1], z - offset[2]);
      nor.push(...n);
      uv.push((x + 420) / 720, 1 - (y + Math.abs(z) * 0.4) / 300);
      joints.push(joint, 0, 0, 0);
      weights.push(1, 0, 0, 0);
    }
    idx.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return { pos, nor, uv, joints, weights, idx };
}

export function glb() {
  const body = [
    ...box([-150, 120, -60], [150, 240, 60], 0),
    ...box([-60, 0, 30], [0, 120, 60], 0),
    ...box([-60, 0, -60], [0, 120, -30], 0),
    ...box([100, 90, 25], [130, 130, 45], 0),
    ...box([100, 90, -45], [130, 130, -25], 0),
    ...box([-420, 150, -25], [-150, 210, 25], 1),
    ...box([150, 190, -40], [300, 270, 40], 2),
    ...box([170, 168, -32], [300, 190, 32], 2),
  ];
  const skin = meshData(body);
  const eyes = meshData([...box([260, 238, 40], [276, 254, 45], 0), ...box([260, 238, -45], [276, 254, -40], 0)], [150, 200, 0]);

  const chunks = [];
  const views = [];
  const accessors = [];
  let length = 0;
  function add(array, Type, componentType, type, count, target, minmax) {
    const bytes = Buffer.from(new Type(array).buffer);
    const pad = (4 - (bytes.length % 4)) % 4;
    views.push({ buffer: 0, byteOffset: length, byteLength: bytes.length, ...(target ? { target } : {}) });
    chunks.push(bytes, Buffer.alloc(pad));
    length += bytes.length + pad;
    const acc = { bufferView: views.length - 1, componentType, count, type };
    if (minmax) {
      acc.min = [0, 1, 2].map((i) => Math.min(...array.filter((_, j) => j % 3 === i)));
      acc.max = [0, 1, 2].map((i) => Math.max(...array.filter((_, j) => j % 3 === i)));
    }
    accessors.push(acc);
    return accessors.length - 1;
  }
  function primitive(m, material, skinned) {
    const attributes = {
      POSITION: add(m.pos, Float32Array, 5126, 'VEC3', m.pos.length / 3, 34962, true),
      NORMAL: add(m.nor, Float32Array, 5126, 'VEC3', m.nor.length / 3, 34962),
      TEXCOORD_0: add(m.uv, Float32Array, 5126, 'VEC2', m.uv.length / 2, 34962),
    };
    if (skinned) {
      attributes.JOINTS_0 = add(m.joints, Uint16Array, 5123, 'VEC4', m.joints.length / 4, 34962);
      attributes.WEIGHTS_0 = add(m.weights, Float32Array, 5126, 'VEC4', m.weights.length / 4, 34962);
    }
    return { attributes, indices: add(m.idx, Uint16Array, 5123, 'SCALAR', m.idx.length, 34963), material };
  }
  const skinPrim = primitive(skin, 0, true);
  const eyePrim = primitive(eyes, 1, false);
  const translation = (x, y, z) => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1];
  const ibm = add([...translation(0, -180, 0), ...translation(150, -180, 0), ...translation(-150, -200, 0)], Float32Array, 5126, 'MAT4', 3);
  const times = add([0, 1, 2], Float32Array, 5126, 'SCALAR', 3);
  times && (accessors[times].min = [0]) && (accessors[times].max = [2]);
  const q = (deg, axis) => {
    const h = (deg * Math.PI) / 360;
    const s = Math.sin(h);
    return axis === 'y' ? [0, s, 0, Math.cos(h)] : [0, 0, s, Math.cos(h)];
  };
  const sway = add([...q(-18, 'y'), ...q(18, 'y'), ...q(-18, 'y')], Float32Array, 5126, 'VEC4', 3);
  const nod = add([...q(-8, 'z'), ...q(8, 'z'), ...q(-8, 'z')], Float32Array, 5126, 'VEC4', 3);
  const clip = (name, out, node) => ({
    name,
    samplers: [{ input: times, output: out, interpolation: 'LINEAR' }],
    channels: [{ sampler: 0, target: { node, path: 'rotation' } }],
  });

  const json = {
    asset: { version: '2.0', generator: 'thevorn-overlay stand-in' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [
      { name: 'Armature', children: [1, 4] },
      { name: 'root', translation: [0, 180, 0], children: [2, 3] },
      { name: 'tail', translation: [-150, 0, 0] },
      { name: 'head', translation: [150, 20, 0], children: [5] },
      { name: 'Body', mesh: 0, skin: 0 },
      { name: 'Eyes', mesh: 1 },
    ],
    meshes: [{ primitives: [skinPrim] }, { primitives: [eyePrim] }],
    materials: [
      { name: 'M_Skin', pbrMetallicRoughness: { baseColorFactor: [0.6, 0.6, 0.6, 1] } },
      { name: 'M_Eye', pbrMetallicRoughness: { baseColorFactor: [1, 1, 0, 1] } },
    ],
    skins: [{ joints: [1, 2, 3], inverseBindMatrices: ibm, skeleton: 1 }],
    animations: [clip('Idle', nod, 3), clip('Swim_Idle_Surface', sway, 2)],
    accessors,
    bufferViews: views,
    buffers: [{ byteLength: length }],
  };
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const bin = Buffer.concat(chunks);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + bin.length, 8);
  const h1 = Buffer.alloc(8);
  h1.writeUInt32LE(text.length, 0);
  h1.writeUInt32LE(0x4e4f534a, 4);
  const h2 = Buffer.alloc(8);
  h2.writeUInt32LE(bin.length, 0);
  h2.writeUInt32LE(0x004e4942, 4);
  return Buffer.concat([header, h1, text, h2, bin]);
}

// The bytes served for a viewer path, by what the file is.
export function standinFor(path) {
  if (path.endsWith('.glb')) return glb();
  if (path.endsWith('T_DinoSkinDetail_5_N.png')) return detail();
  if (/_RAC\.webp$/.test(path)) return rac();
  if (/(_N|Normal)\.webp$/.test(path)) return normal();
  if (/Pattern.*\.png$/.test(path)) return pattern();
  return null;
}
