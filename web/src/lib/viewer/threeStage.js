// The three.js side of the viewer: the modules (loaded on first show, as a chunk of their own),
// model parsing, and one stage per shown model: renderer, camera, lights, materials, the cloned
// model with its animation, orbit controls and the render loop. A stage owns one WebGL context
// and releases it in `dispose` (WebKit keeps only a few live contexts).

let modules = null;

export function loadThreeModules() {
  modules ??= Promise.all([
    import('three'),
    import('three/addons/loaders/GLTFLoader.js'),
    import('three/addons/controls/OrbitControls.js'),
    import('three/addons/utils/SkeletonUtils.js'),
  ]).then(([THREE, gltf, orbit, skeleton]) => ({
    THREE,
    GLTFLoader: gltf.GLTFLoader,
    OrbitControls: orbit.OrbitControls,
    SkeletonUtils: skeleton,
  }));
  modules.catch(() => (modules = null));
  return modules;
}

export async function parseModel(bytes) {
  const { GLTFLoader } = await loadThreeModules();
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return new Promise((resolve, reject) => new GLTFLoader().parse(buffer, '', resolve, reject));
}

const EYE_NAME = /eye|iris|pupil/i;

function dataTexture(THREE, image, srgb) {
  const t = new THREE.DataTexture(image.data, image.width, image.height, THREE.RGBAFormat);
  t.flipY = false;
  t.generateMipmaps = true;
  t.minFilter = THREE.LinearMipmapLinearFilter;
  t.magFilter = THREE.LinearFilter;
  t.wrapS = t.wrapT = THREE.RepeatWrapping;
  if (srgb) t.colorSpace = THREE.SRGBColorSpace;
  t.needsUpdate = true;
  return t;
}

// host: {container, width, height, onLost(), onRestored()}
export function createThreeStage(mods, host, { record, palette, model, maps }) {
  const { THREE, OrbitControls, SkeletonUtils } = mods;
  const renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true, powerPreference: 'high-performance' });
  renderer.setPixelRatio(Math.min(globalThis.devicePixelRatio || 1, 1.5));
  renderer.setSize(host.width, host.height);
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  renderer.toneMappingExposure = 0.99;
  const canvas = renderer.domElement;
  host.container.appendChild(canvas);

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, host.width / host.height, 0.1, 200);
  camera.position.set(-19.33, 0.89, -0.02);
  const lights = [
    new THREE.AmbientLight(0xffffff, 0.7 * Math.PI),
    new THREE.HemisphereLight(0xcfe3ff, 0x3a2f28, 0.6 * Math.PI),
  ];
  const key = new THREE.DirectionalLight(0xfff2e6, 2.4 * Math.PI);
  key.position.set(6, 10, 6);
  const rim = new THREE.DirectionalLight(0xbcd4ff, 0.7 * Math.PI);
  rim.position.set(-6, 4, -6);
  scene.add(...lights, key, rim);

  const textures = [];
  const colourMap = maps?.colour ? dataTexture(THREE, maps.colour, true) : null;
  const normalMap = maps?.normal ? dataTexture(THREE, maps.normal, false) : null;
  if (colourMap) textures.push(colourMap);
  if (normalMap) textures.push(normalMap);
  const skin = new THREE.MeshStandardMaterial({
    map: colourMap,
    normalMap,
    normalScale: new THREE.Vector2(1, 1),
    roughness: 0.95,
    metalness: 0,
    envMapIntensity: 0.4,
    side: THREE.DoubleSide,
  });
  const eyeColour = new THREE.Color(palette.eyes);
  const eye = new THREE.MeshStandardMaterial({
    color: eyeColour,
    emissive: eyeColour.clone().multiplyScalar(0.4),
    roughness: 0.35,
    metalness: 0,
  });

  const clone = SkeletonUtils.clone(model.scene);
  const geometries = new Set();
  clone.traverse((node) => {
    if (!node.isMesh) return;
    const first = Array.isArray(node.material) ? node.material[0] : node.material;
    node.material = EYE_NAME.test(first?.name ?? '') ? eye : skin;
    if (node.geometry) geometries.add(node.geometry);
  });
  clone.scale.setScalar(record.scale);
  clone.position.set(...record.position);
  clone.rotation.y = -Math.PI / 6;
  scene.add(clone);

  let mixer = null;
  const clips = model.animations ?? [];
  if (clips.length) {
    mixer = new THREE.AnimationMixer(clone);
    const clip = (record.clip && clips.find((c) => c.name === record.clip)) || clips[0];
    mixer.clipAction(clip).setLoop(THREE.LoopRepeat, Infinity).play();
  }

  const controls = new OrbitControls(camera, canvas);
  controls.enablePan = false;
  controls.minDistance = 8;
  controls.maxDistance = 40;

  const timer = new THREE.Clock();
  let frame = 0;
  let running = false;
  let lost = false;

  function draw() {
    frame = requestAnimationFrame(draw);
    const dt = timer.getDelta();
    mixer?.update(dt);
    controls.update();
    renderer.render(scene, camera);
  }
  function start() {
    if (running || lost) return;
    running = true;
    timer.getDelta(); // so the animation does not jump after a pause
    frame = requestAnimationFrame(draw);
  }
  function stop() {
    running = false;
    cancelAnimationFrame(frame);
    frame = 0;
  }

  const onLost = (e) => {
    e.preventDefault(); // allows the context to be restored
    lost = true;
    stop();
    host.onLost?.();
  };
  const onRestored = () => host.onRestored?.();
  canvas.addEventListener('webglcontextlost', onLost);
  canvas.addEventListener('webglcontextrestored', onRestored);

  let width = host.width;
  function resize(w) {
    if (!(w > 0) || w === width) return;
    width = w;
    renderer.setSize(w, host.height);
    camera.aspect = w / host.height;
    camera.updateProjectionMatrix();
  }

  function dispose() {
    stop();
    canvas.removeEventListener('webglcontextlost', onLost);
    canvas.removeEventListener('webglcontextrestored', onRestored);
    controls.dispose();
    if (mixer) {
      mixer.stopAllAction();
      mixer.uncacheRoot(clone);
    }
    scene.remove(clone);
    for (const g of geometries) g.dispose();
    for (const t of textures) t.dispose();
    skin.dispose();
    eye.dispose();
    renderer.renderLists.dispose();
    renderer.dispose();
    renderer.forceContextLoss();
    canvas.remove();
  }

  return { start, stop, resize, dispose, renderer, canvas };
}
