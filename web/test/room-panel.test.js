import { describe, it, expect, afterEach, vi } from 'vitest';
import { render, cleanup, fireEvent, screen } from '@testing-library/svelte';
import { createScriptedBridge, coreMap } from './scripted-bridge.js';
import RoomPanel from '../src/main/map/RoomPanel.svelte';
import * as engine from '../src/lib/voice/engine.js';
import { captureKey, captureMouse } from '../src/lib/voice/pttCapture.js';
import { boundRoomState, isProfileId, profilePayload, roomErrorText } from '../src/main/map/room-model.js';

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

const PID = '0123abcd-0123-4567-89ab-0123456789ab';
const inRoomState = (extra = {}) => ({
  connected: true,
  room: 'ABC123',
  playerId: 'me',
  ownerDiscordId: 'u1',
  allowSavedOverlays: true,
  error: null,
  players: [
    { id: 'me', name: 'Yo', color: '#c8e476', px: 1, py: 2, dinosaur: 'Rex' },
    { id: 'p2', name: 'Bea', color: 'red;x', px: null, py: null },
  ],
  marks: [
    { id: 'm1', px: 1, py: 1, label: 'mía', playerId: 'me' },
    { id: 'm2', px: 2, py: 2, label: 'perfil', playerId: 'me', profileId: PID },
    { id: 'm3', px: 3, py: 3, label: 'otra', playerId: 'p2' },
  ],
  notes: [{ id: 'n1', px: 4, py: 4, text: 'agua', playerId: 'me', profileId: PID }],
  lines: [{ id: 'l1', color: '#c8e476', points: [{ px: 0, py: 0 }, { px: 5, py: 5 }], playerId: 'me' }],
  ...extra,
});

let bridge;
function mount(state = inRoomState(), answers = {}) {
  engine.resetVoiceEngine({ hasPeerConnection: () => false });
  bridge = createScriptedBridge({
    answers: {
      maproom_state: state,
      corvanth_auth_state: { loggedIn: true, user: { id: 'u1' } },
      maproom_join: null,
      maproom_create: null,
      maproom_leave: null,
      maproom_clear_overlays: null,
      local_lines_clear: null,
      maproom_set_color: null,
      maproom_set_allow_profiles: null,
      maproom_set_profile_loaded: null,
      maproom_px_to_world: coreMap().answers.maproom_px_to_world,
      friends_api: { profiles: [{ id: PID, name: 'Ruta', marks: 2, lines: 1 }] },
      get_settings: {},
      ...answers,
    },
  });
  const tools = [];
  const states = [];
  const view = render(RoomPanel, { props: { tool: 'none', ontool: (t) => tools.push(t), onchange: (s) => states.push(s) } });
  return { ...view, tools, states };
}

afterEach(() => {
  cleanup();
  engine.resetVoiceEngine();
  sessionStorage.clear();
  vi.useRealTimers();
});

describe('push-to-talk capture', () => {
  const key = (code, key, mods = {}) => ({ code, key, ctrlKey: false, altKey: false, shiftKey: false, ...mods });
  it.each([
    ['names', key('Numpad5', '5'), 'VK65'],
    ['names', key('Numpad5', '5', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+VK65'],
    ['names', key('F8', 'F8', { altKey: true }), 'Alt+F8'],
    ['names', key('KeyQ', 'q'), 'Q'],
    ['names', key('Equal', '='), 'Plus'],
    ['names', key('', 'CapsLock'), 'VK14'],
    ['names', key('IntlRo', 'ñ'), undefined],
    ['codes', key('CapsLock', 'CapsLock'), 'VK14'],
    ['codes', key('Pause', 'Pause'), 'VK13'],
    ['codes', key('', 'q'), undefined],
  ])('%s reading of %j', (reading, e, binding) => {
    const outcome = captureKey(e, reading);
    if (binding === undefined) expect(outcome).toEqual({ done: false });
    else expect(outcome).toEqual({ done: true, binding });
  });

  it('Escape ends without change; modifiers alone wait; mouse buttons', () => {
    expect(captureKey(key('Escape', 'Escape'))).toEqual({ done: true, binding: null });
    expect(captureKey(key('ControlLeft', 'Control', { ctrlKey: true }))).toEqual({ done: false });
    expect(captureMouse({ button: 2 })).toBe('Mouse2');
    expect(captureMouse({ button: 1, ctrlKey: true, metaKey: true })).toBe('Ctrl+Meta+Mouse3');
    expect(captureMouse({ button: 7 })).toBeNull();
  });
});

describe('room model', () => {
  it('bounds peer data and checks colours', () => {
    const big = boundRoomState({
      connected: true,
      room: 'X',
      players: Array.from({ length: 150 }, (_, i) => ({ id: 'p' + i, color: i ? '#ABCDEF' : 'url(x)', px: 1, py: 1 })),
      marks: Array.from({ length: 1200 }, () => ({ px: 1, py: 1 })),
      lines: Array.from({ length: 600 }, () => ({ points: Array.from({ length: 300 }, () => ({ px: 1, py: 1 })) })),
    });
    expect(big.players).toHaveLength(100);
    expect(big.players[0].color).toBeNull();
    expect(big.players[1].color).toBe('#ABCDEF');
    expect(big.marks).toHaveLength(1000);
    expect(big.lines).toHaveLength(500);
    expect(big.lines[0].points).toHaveLength(180);
  });

  it.each([
    [PID, true],
    ['../../auth/logout?x=1234567890123456789012', false],
    ['0123abcd', false],
  ])('profile id %s valid: %s', (id, ok) => expect(isProfileId(id)).toBe(ok));

  it('room errors', () => {
    expect(roomErrorText('Error: invalid-room')).toBe('El código debe tener 6 caracteres.');
    expect(roomErrorText('')).toBe('Error desconocido');
  });

  it('a profile takes only the own overlays that did not come from a profile', async () => {
    const body = await profilePayload(boundRoomState(inRoomState()), '  Mi ruta  ', async (px, py) => [px * 100, py * 100]);
    expect(body).toEqual({
      name: 'Mi ruta',
      marks: [{ lat: 100, long: 100, label: 'mía' }],
      notes: [],
      lines: [{ color: '#c8e476', points: [{ lat: 0, long: 0 }, { lat: 500, long: 500 }] }],
    });
    const onlyLoaded = boundRoomState(inRoomState({ marks: [{ id: 'm2', px: 2, py: 2, playerId: 'me', profileId: PID }], lines: [] }));
    expect(await profilePayload(onlyLoaded, 'x', async () => [0, 0])).toEqual({ name: 'x', marks: [], notes: [], lines: [] });
  });
});

describe('room panel', () => {
  it('outside a room: a blank code does nothing; "joining" disables the buttons until the next state', async () => {
    mount({ connected: false, room: null, players: [], marks: [], notes: [], lines: [] });
    await flush();
    expect(screen.getByText('Sala, herramientas y voz')).toBeTruthy();
    const field = screen.getByPlaceholderText('CÓDIGO');
    await fireEvent.input(field, { target: { value: '   ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(bridge.callsOf('maproom_join')).toHaveLength(0);
    bridge.push('maproom://state', { connected: false, room: 'ABC123', status: 'joining' });
    await flush();
    expect(screen.getByText('Crear sala nueva').disabled).toBe(true);
    expect(screen.getByPlaceholderText('CÓDIGO').disabled).toBe(true);
    bridge.push('maproom://state', inRoomState());
    await flush();
    expect(screen.getByText('Sala ABC123')).toBeTruthy();
    expect(screen.getByText('Salir de la sala').disabled).toBe(false);
  });

  it('a join error shows the panel text; invalid-room reads as the code rule', async () => {
    mount({ connected: false, room: null });
    bridge.fail('maproom_join', 'Error: invalid-room');
    await flush();
    await fireEvent.input(screen.getByPlaceholderText('CÓDIGO'), { target: { value: 'AB' } });
    await fireEvent.click(screen.getByText('Entrar'));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('El código debe tener 6 caracteres.');
  });

  it('the mount read is dropped when a newer state event came first', async () => {
    const { states } = mount(inRoomState());
    const held = bridge.hold('maproom_state');
    await flush();
    bridge.push('maproom://state', inRoomState({ room: 'NEWER1' }));
    held.resolve(inRoomState({ room: 'OLDER1' }));
    await flush();
    expect(states.map((s) => s.room)).toEqual(['NEWER1']);
    expect(screen.getByText('Sala NEWER1')).toBeTruthy();
  });

  it('in a room: counts, players, tools, swatches, clearing lines clears local lines too', async () => {
    const { tools } = mount();
    await flush();
    expect(screen.getByText('2 jugadores · 3 marcas · 1 notas · 1 líneas')).toBeTruthy();
    expect(screen.getByText('Yo (tú)')).toBeTruthy();
    expect(screen.getByText('sin posición')).toBeTruthy();
    await fireEvent.click(screen.getByText('📍 Marca'));
    expect(tools).toEqual(['mark']);
    await fireEvent.click(screen.getByLabelText('Color #e07a5f'));
    await flush();
    expect(bridge.callsOf('maproom_set_color')[0].args).toEqual({ color: '#e07a5f' });
    expect(screen.getByLabelText('Color #c8e476').classList.contains('on')).toBe(true);
    await fireEvent.click(screen.getByText('Borrar mis líneas'));
    await flush();
    expect(bridge.callsOf('maproom_clear_overlays')[0].args).toEqual({ kind: 'line' });
    expect(bridge.callsOf('local_lines_clear')).toHaveLength(1);
    await fireEvent.click(screen.getByText('Salir de la sala'));
    await flush();
    expect(tools.at(-1)).toBe('none');
    expect(bridge.callsOf('maproom_leave')).toHaveLength(1);
  });

  it('profiles: save posts only own, non-profile overlays once; delete unloads first and encodes the id', async () => {
    mount();
    await flush();
    await fireEvent.click(screen.getByText('Perfiles'));
    await flush();
    expect(screen.getByText('Ruta')).toBeTruthy();
    expect(screen.getByText('2 marcas · 1 líneas · 0 notas')).toBeTruthy();
    expect(screen.getByText('Permitir que otros carguen perfiles')).toBeTruthy();
    const held = bridge.hold('friends_api');
    await fireEvent.input(screen.getByPlaceholderText('Nombre del perfil'), { target: { value: 'Nueva' } });
    await fireEvent.click(screen.getByText('Guardar'));
    await fireEvent.click(screen.getByText('Guardar'));
    await flush();
    expect(held.pending).toBe(1);
    const [lat, long] = coreMap().pxToWorld(1, 1);
    expect(held.args().body).toEqual({ name: 'Nueva', marks: [{ lat, long, label: 'mía' }], notes: [], lines: [expect.any(Object)] });
    held.resolve({ profiles: [{ id: PID, name: 'Ruta' }, { id: 'bad/../id', name: 'Rara' }] });
    held.release();
    await flush();
    expect(screen.getByText('Perfil “Nueva” guardado.')).toBeTruthy();
    const boxes = document.querySelectorAll('.profiles input[type=checkbox]');
    await fireEvent.click(boxes[0]);
    await flush();
    expect(bridge.callsOf('maproom_set_profile_loaded')[0].args).toEqual({ profileId: PID, loaded: true });
    bridge.setDialogAnswer(true);
    bridge.answer('friends_api', (a) => ({ profiles: [], path: a.path }));
    await fireEvent.click(screen.getAllByTitle('Eliminar')[0]);
    await flush();
    expect(bridge.callsOf('maproom_set_profile_loaded')[1].args).toEqual({ profileId: PID, loaded: false });
    expect(bridge.callsOf('friends_api').at(-1).args).toMatchObject({ method: 'DELETE', path: '/auth/profiles/' + PID });
    bridge.answer('friends_api', { profiles: [{ id: 'bad/../id', name: 'Rara' }] });
    await fireEvent.click(screen.getByText('Perfiles'));
    await flush();
    const before = bridge.callsOf('friends_api').length;
    await fireEvent.click(screen.getAllByTitle('Eliminar')[0]);
    await flush();
    expect(bridge.callsOf('friends_api').length).toBe(before);
  });

  it('voice tab: unavailable build, share lock badge, locked switch', async () => {
    mount();
    await flush();
    engine.voice.update((s) => ({ ...s, privacy: { cooldownMs: 300_000, shareName: { enabled: true, lockedForMs: 90_000 }, shareSpecies: { enabled: false, lockedForMs: 0 } } }));
    await fireEvent.click(screen.getByText('Voz'));
    await flush();
    expect(screen.getByText('La voz no está disponible en esta versión de la app.')).toBeTruthy();
    expect(screen.getByText('Entrar a voz de proximidad').disabled).toBe(true);
    expect(screen.getByText('2 min')).toBeTruthy();
    expect(document.querySelector('[data-share=shareName]').disabled).toBe(true);
  });

  it('turning a share on asks first and keeps the box until the platform answers', async () => {
    mount();
    await flush();
    await fireEvent.click(screen.getByText('Voz'));
    bridge.answer('voice_set_share', null);
    bridge.setDialogAnswer(false);
    const box = document.querySelector('[data-share=shareSpecies]');
    await fireEvent.click(box);
    await flush();
    expect(bridge.callsOf('voice_set_share')).toHaveLength(0);
    expect(box.checked).toBe(false);
    const question = bridge.callsOf('plugin:dialog|message')[0].args;
    expect(question.message).toContain('¿Mostrar tu especie a los jugadores cercanos que también lo compartan?');
    expect(question.message).toContain('no podrás desactivarla durante 5 minutos.');
    bridge.setDialogAnswer(true);
    await fireEvent.click(box);
    await flush();
    expect(bridge.callsOf('voice_set_share')[0].args).toEqual({ field: 'shareSpecies', enabled: true });
    expect(box.checked).toBe(false);
  });

  it('the panel keeps its place per session and minimizes', async () => {
    sessionStorage.setItem('thevornzandri-maproom-panel-v2', JSON.stringify({ x: 40, y: 30, minimized: true }));
    mount();
    await flush();
    const panel = document.querySelector('[data-part=room-panel]');
    expect(panel.style.left).toBe('40px');
    expect(screen.queryByText('Sala')).toBeNull();
    await fireEvent.click(screen.getByTitle('Restaurar'));
    await flush();
    expect(screen.getByText('Perfiles')).toBeTruthy();
  });
});
