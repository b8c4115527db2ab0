import { describe, it, expect, afterEach } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor, within } from '@testing-library/svelte';
import fc from 'fast-check';
import ManadaTab from '../src/main/manada/ManadaTab.svelte';
import { splitChatBody, renderChatBody } from '../src/lib/chatBody.js';
import { MediaCache, attachRefusal, mediaDataUrl, mergeMessages, packErrorText } from '../src/main/manada/packMedia.js';
import { createScriptedBridge } from './scripted-bridge.js';
import { createPackPlatform, PICTURE_PNG } from './pack-fixtures.js';

let core;
let platform;

function start(options) {
  platform = createPackPlatform(options);
  core = createScriptedBridge({ answers: { friends_api: (args) => platform.handle(args) } });
  return render(ManadaTab);
}
afterEach(() => cleanup());

const file = (name, size, type = '') => {
  const f = new File(['x'], name, { type });
  Object.defineProperty(f, 'size', { value: size });
  return f;
};
const MB = 1024 * 1024;

describe('chat body', () => {
  it.each([
    ['link then ").', 'ver https://a.example/x). ya', [{ kind: 'text', text: 'ver ' }, { kind: 'link', href: 'https://a.example/x' }, { kind: 'text', text: '). ya' }]],
    ['plain text', 'hola <b>', [{ kind: 'text', text: 'hola <b>' }]],
    ['only punctuation after the scheme', 'https://).', [{ kind: 'text', text: 'https://).' }]],
    ['two links', 'http://a.example https://b.example!', [{ kind: 'link', href: 'http://a.example' }, { kind: 'text', text: ' ' }, { kind: 'link', href: 'https://b.example' }, { kind: 'text', text: '!' }]],
  ])('%s', (_, text, parts) => expect(splitChatBody(text)).toEqual(parts));

  it('builds text nodes and links, never markup', () => {
    const p = document.createElement('p');
    renderChatBody(p, '<img src=x onerror=alert(1)> https://a.example', () => {});
    expect(p.querySelector('img')).toBeNull();
    expect(p.querySelector('a').getAttribute('href')).toBe('https://a.example');
  });

  it('never throws and the parts give back the text', () => {
    const text = fc.array(fc.oneof(fc.constantFrom('http://', 'https://', ' ', ').', ']', '<', 'a.b', '\n'), fc.string()), { maxLength: 30 }).map((a) => a.join(''));
    fc.assert(
      fc.property(text, (t) => {
        const parts = splitChatBody(t);
        expect(parts.map((p) => (p.kind === 'text' ? p.text : p.href)).join('')).toBe(t);
        for (const p of parts) if (p.kind === 'link') expect(p.href).toMatch(/^https?:\/\/\S+$/);
      }),
      { numRuns: 500 },
    );
  }, 30_000);
});

describe('attachments and media', () => {
  it.each([
    ['3 files with 2 waiting', [file('a.png', 1), file('b.png', 1)], [file('c.png', 1), file('d.png', 1), file('e.png', 1)], 'Puedes adjuntar hasta 4 archivos por mensaje.'],
    ['a 7 MB file', [], [file('ok.png', 1), file('grande.png', 7 * MB)], 'grande.png supera el límite de 6 MB.'],
    ['exactly 6 MiB', [], [file('justo.png', 6 * MB)], null],
    ['another type', [], [file('pagina.html', 10, 'text/html')], 'Formato no compatible. Usa imagen, GIF o audio admitido.'],
    ['type from the extension', [], [file('voz.m4a', 10, 'application/octet-stream')], null],
  ])('%s', (_, waiting, files, refusal) => expect(attachRefusal(waiting, files)).toBe(refusal));

  it.each([
    ['a picture', { mime: 'image/png', data: PICTURE_PNG }, true],
    ['text/html', { mime: 'text/html', data: 'PGI+' }, false],
    ['svg', { mime: 'image/svg+xml', data: 'PHN2Zz4=' }, false],
    ['a forged type', { mime: 'image/png;x', data: PICTURE_PNG }, false],
    ['bad base64', { mime: 'image/png', data: 'ab"c' }, false],
    ['too large', { mime: 'image/png', data: 'A'.repeat(8_388_612) }, false],
  ])('media %s is shown: %s', (_, m, shown) => expect(mediaDataUrl(m) !== null).toBe(shown));

  it('keeps the 64 most recently used media', () => {
    const cache = new MediaCache(64);
    for (let i = 0; i < 64; i++) cache.set(i, 'x');
    cache.get(0);
    cache.set(64, 'x');
    expect(cache.has(0)).toBe(true);
    expect(cache.has(1)).toBe(false);
    expect(cache.size).toBe(64);
  });

  it('appends only new messages with finite ids and keeps the newest 500', () => {
    const old = Array.from({ length: 499 }, (_, i) => ({ id: i + 1 }));
    const merged = mergeMessages(old, [{ id: 499 }, { id: NaN }, { id: '600' }, { id: 501 }, { id: 500 }], 499);
    expect(merged.messages).toHaveLength(500);
    expect(merged.messages.at(-1).id).toBe(501);
    expect(merged.highest).toBe(501);
  });

  it.each([
    ['Error: INVALID_MEDIA_TYPE', 'El archivo no coincide con su formato declarado.'],
    ['INVALID_MEDIA', 'El archivo no se pudo procesar. Vuelve a seleccionarlo.'],
    ['Error: UNSUPPORTED_MEDIA_TYPE', 'Formato no compatible. Usa imagen, GIF o audio admitido.'],
    ['Error: algo raro', 'algo raro'],
    ['', 'Error desconocido'],
  ])('error %s', (e, text) => expect(packErrorText(e)).toBe(text));
});

describe('pack tab', () => {
  const openKaida = async () => {
    await fireEvent.click(await screen.findByRole('button', { name: /Kaida/ }));
    return screen.findByText('Foto del nido');
  };

  it('shows the summary; avatars only over https', async () => {
    start();
    await screen.findByText('Amigos · 2');
    expect(screen.getByText('Solicitudes · 1')).toBeTruthy();
    const imgs = [...document.querySelectorAll('img.avatar')].map((i) => i.getAttribute('src'));
    expect(imgs).toEqual(['https://cdn.platform.example/kaida.png']);
    // A picture that does not load leaves the initial, never a broken image.
    await fireEvent.error(document.querySelector('img.avatar'));
    expect(document.querySelector('img.avatar')).toBeNull();
    const kaida = screen.getByRole('button', { name: /Kaida/ });
    expect(kaida.querySelector('.avatar').textContent).toBe('K');
  });

  it('message times read as two-digit hour and minute on the 24-hour clock', async () => {
    start();
    await openKaida();
    const two = (n) => String(n).padStart(2, '0');
    const at = new Date('2026-01-10T18:02:00Z');
    const times = [...document.querySelectorAll('.message small')].map((e) => e.textContent);
    expect(times[0]).toBe(two(at.getHours()) + ':' + two(at.getMinutes()));
    for (const t of times) expect(t).toMatch(/^\d\d:\d\d$/);
  });

  it('a chat shows links, pictures of the picker types only, and a sent message reads back', async () => {
    start();
    await openKaida();
    const link = screen.getByRole('link', { name: 'https://platform.example/mapa' });
    expect(link.parentElement.textContent).toContain('https://platform.example/mapa). ¿Vamos al río?');
    await fireEvent.click(link);
    expect(core.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual(['https://platform.example/mapa']);
    await waitFor(() => expect(screen.getByRole('img', { name: 'nido.png' })).toBeTruthy());
    expect(document.querySelector('img[alt="x.html"], iframe, object')).toBeNull();
    // A picture opens in the tab's own large view, never through the opener.
    await fireEvent.click(screen.getByRole('img', { name: 'nido.png' }));
    expect(within(screen.getByRole('dialog')).getByRole('img').getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    expect(core.callsOf('plugin:opener|open_url')).toHaveLength(1);
    await fireEvent.input(screen.getByPlaceholderText('Mensaje, emoji o enlace…'), { target: { value: 'Nos vemos en el río' } });
    await fireEvent.click(within(document.querySelector('form.composer')).getByRole('button', { name: 'Enviar' }));
    await screen.findByText('Nos vemos en el río');
  });

  it('a failed upload keeps the text and the attachments', async () => {
    start({ failUpload: 'Error: INVALID_MEDIA_TYPE' });
    await openKaida();
    const input = document.querySelector('[data-part="file"]');
    await fireEvent.change(input, { target: { files: [new File([new Uint8Array([137, 80, 78, 71])], 'foto.png', { type: 'image/png' })] } });
    await screen.findByText('foto.png');
    await fireEvent.input(screen.getByPlaceholderText('Mensaje, emoji o enlace…'), { target: { value: 'mira esto' } });
    await fireEvent.click(within(document.querySelector('form.composer')).getByRole('button', { name: 'Enviar' }));
    await screen.findByText('El archivo no coincide con su formato declarado.');
    expect(screen.getByPlaceholderText('Mensaje, emoji o enlace…').value).toBe('mira esto');
    expect(screen.getByText('foto.png')).toBeTruthy();
  });

  it('a file of another type is refused before any upload', async () => {
    start();
    await openKaida();
    const input = document.querySelector('[data-part="file"]');
    await fireEvent.change(input, { target: { files: [new File(['<b>'], 'x.html', { type: 'text/html' })] } });
    await screen.findByText('Formato no compatible. Usa imagen, GIF o audio admitido.');
    expect(platform.state.uploads).toBe(0);
  });

  it('removing the friend whose chat is open closes it; leaving a group closes its chat', async () => {
    start();
    await openKaida();
    await fireEvent.click(screen.getAllByTitle('Eliminar amigo')[0]);
    await screen.findByText('Selecciona un amigo o grupo para empezar.');
    await screen.findByText('Amigos · 1');
    await fireEvent.click(screen.getByRole('button', { name: /Cazadores del norte/ }));
    await screen.findByRole('button', { name: 'Salir' });
    await fireEvent.click(screen.getByRole('button', { name: 'Salir' }));
    await screen.findByText('Selecciona un amigo o grupo para empezar.');
    await screen.findByText('Grupos · 0');
  });
});
