// @vitest-environment jsdom
import { describe, it, expect, afterEach } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/svelte';
import BibliotecaTab from '../src/main/biblioteca/BibliotecaTab.svelte';
import { pageWebUrl } from '../src/main/biblioteca/pageLinks.js';
import { createScriptedBridge } from './scripted-bridge.js';
import { libraryAnswers } from './library-fixtures.js';

let core;
function start(overrides) {
  core = createScriptedBridge({ answers: libraryAnswers(overrides) });
  return render(BibliotecaTab);
}
afterEach(() => cleanup());

const opened = () => core.callsOf('plugin:opener|open_url').map((c) => c.args.url);

describe('page addresses on the web', () => {
  it.each([
    ['/pergaminos/rex', 'https://platform.example/pergaminos/rex'],
    ['/a?b=1#c', 'https://platform.example/a?b=1#c'],
    ['@evil.example/x', null],
    ['//evil.example/x', null],
    ['/\\evil.example/x', null],
    ['https://evil.example/x', null],
    ['pergaminos/rex', null],
    [null, null],
  ])('%s gives %s', (href, url) => expect(pageWebUrl('https://platform.example', href)).toBe(url));
});

describe('library tab', () => {
  it('walks categories, hub entries and back again', async () => {
    start();
    await fireEvent.click(await screen.findByRole('button', { name: /Especies/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Carnívoros/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Tyrannosaurus/ }));
    await screen.findAllByRole('heading', { name: 'Tyrannosaurus', level: 2 });
    expect(core.callsOf('pergaminos_page')[0].args).toEqual({ cat: 'especies', section: 'carnivoros', entry: 'rex', locale: 'es' });
    await fireEvent.click(screen.getByRole('button', { name: '← Atrás' }));
    await screen.findByRole('button', { name: /Utahraptor/ });
    await fireEvent.click(screen.getByRole('button', { name: '← Atrás' }));
    await screen.findByRole('button', { name: /Ranking de mutaciones/ });
    await fireEvent.click(screen.getByRole('button', { name: /Ranking de mutaciones/ }));
    await waitFor(() => expect(document.querySelector('table.is-rank')).not.toBeNull());
    // Back from a plain section's page returns to the category's sections.
    await fireEvent.click(screen.getByRole('button', { name: '← Atrás' }));
    await screen.findByRole('button', { name: /Carnívoros/ });
    await fireEvent.click(screen.getByRole('button', { name: '← Atrás' }));
    await screen.findByRole('button', { name: /Mecánicas/ });
  });

  it('a tier table gets badges, sorting and a filter bar; "open on the web" stays on the platform', async () => {
    start();
    await fireEvent.click(await screen.findByRole('button', { name: /Especies/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Ranking de mutaciones/ }));
    await waitFor(() => expect(document.querySelector('.bib-table-tools input')).not.toBeNull());
    expect(document.querySelector('.bib-table-tools input').placeholder).toBe('Filtrar tabla…');
    expect([...document.querySelectorAll('tr.is-tier-s')]).toHaveLength(2);
    await fireEvent.click(document.querySelector('th.sort-tier'));
    expect([...document.querySelectorAll('tbody tr td:nth-child(2)')].map((td) => td.textContent)).toEqual(['S', 'S', 'a', 'B', 'B', 'C']);
    await fireEvent.click(screen.getByRole('button', { name: 'Abrir en platform.example' }));
    expect(opened()).toEqual(['https://platform.example/pergaminos/ranking']);
  });

  it('hostile platform HTML leaves nothing executable; links open through the opener', async () => {
    start();
    await fireEvent.click(await screen.findByRole('button', { name: /Especies/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Carnívoros/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Tyrannosaurus/ }));
    const article = await waitFor(() => {
      const a = document.querySelector('article.guide');
      expect(a).not.toBeNull();
      return a;
    });
    expect(article.querySelector('script, iframe, form, input, svg, style, [style]')).toBeNull();
    for (const el of article.querySelectorAll('*')) {
      for (const attr of el.attributes) expect(attr.name.startsWith('on')).toBe(false);
    }
    expect(article.querySelector('a[href^="javascript"]')).toBeNull();
    expect(globalThis.__pwned).toBeUndefined();
    await fireEvent.click(screen.getByText('Ficha'));
    await fireEvent.click(screen.getByText('truco'));
    // A site path of the platform is a link to the platform; another host's "//" address is not.
    expect(screen.getByText('Hermano').getAttribute('href')).toBe('https://platform.example/guias/trex');
    expect(screen.getByText('fuera').hasAttribute('href')).toBe(false);
    await fireEvent.click(screen.getByText('Hermano'));
    await fireEvent.click(screen.getByText('fuera'));
    expect(opened()).toEqual(['https://platform.example/guias/rex', 'https://platform.example/guias/trex']);
  });

  it('a slower earlier page never shows under a later choice, and back drops a pending load', async () => {
    start();
    const held = core.hold('pergaminos_page');
    await fireEvent.click(await screen.findByRole('button', { name: /Especies/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Carnívoros/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Tyrannosaurus/ }));
    await fireEvent.click(screen.getByRole('button', { name: '← Atrás' }));
    await screen.findByRole('button', { name: /Utahraptor/ });
    await fireEvent.click(screen.getByRole('button', { name: /Utahraptor/ }));
    await waitFor(() => expect(held.pending).toBe(2));
    held.resolve({ title: 'Tyrannosaurus', markdown: 'viejo' });
    held.resolve({ title: 'Utahraptor', markdown: 'nuevo' });
    await screen.findByRole('heading', { name: 'Utahraptor', level: 2 });
    expect(screen.queryByText('viejo')).toBeNull();
  });

  it('a catalogue error shows retry; a failed page falls back to its list', async () => {
    start({ pergaminos_catalog: () => { throw 'pergaminos http 503'; } });
    await screen.findByText('No se pudo cargar Pergaminos. Comprueba la red.');
    expect(screen.getByText('pergaminos http 503')).toBeTruthy();
    core.answer('pergaminos_catalog', libraryAnswers().pergaminos_catalog);
    core.fail('pergaminos_page', 'pergaminos http 500');
    await fireEvent.click(screen.getByRole('button', { name: 'Reintentar' }));
    await fireEvent.click(await screen.findByRole('button', { name: /Especies/ }));
    await fireEvent.click(await screen.findByRole('button', { name: /Ranking de mutaciones/ }));
    await screen.findByText('Sin fichas en esta sección.');
    expect(screen.getByText('pergaminos http 500')).toBeTruthy();
  });
});
