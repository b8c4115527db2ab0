// Guide catalogue and pages for the library tab. Plain data.

export const catalog = {
  categories: [
    {
      id: 'especies',
      title: 'Especies',
      kicker: 'Bestiario',
      blurb: 'Fichas de cada dinosaurio.',
      image: 'https://cdn.platform.example/especies.png',
      sections: [
        { id: 'carnivoros', title: 'Carnívoros', hint: 'Depredadores', kind: 'hub', items: [
          { id: 'rex', title: 'Tyrannosaurus', hint: 'Ápice' },
          { id: 'raptor', title: 'Utahraptor', hint: 'Manada', awaiting: true },
        ] },
        { id: 'ranking', title: 'Ranking de mutaciones', hint: 'Tier list' },
      ],
    },
    { id: 'mecanicas', title: 'Mecánicas', kicker: 'Guía', blurb: 'Crecimiento, dieta y más.', sections: [] },
  ],
};

export const tierMarkdown = [
  '# Ranking de mutaciones',
  'Las mutaciones **más útiles** según la comunidad. *Actualizado* cada temporada.',
  '| # | Tier | Mutación | Dieta | Nota |\n|---|---|---|---|---|\n| 1 | S | Hemomania | Carnívoro | Curación al morder |\n| 2 | a | Featherweight | Todas | Menos ruido |\n| 3 | B | Reinforced Tendons | Todas | Más stamina |\n| 4 | C | Cannibalistic | Carnívoro | Situacional |\n| 5 | S | Enlarged Meniscus | Todas | Menos caída |\n| 6 | B | Photosynthetic Tissue | Herbívoro | Regeneración |',
  '- Elige según tu dieta\n- Combina con la manada',
].join('\n\n');

export const hostileHtml =
  '<h2>Tyrannosaurus</h2><p>Ápice del mapa. <a href="https://platform.example/guias/rex">Ficha</a> <a href="javascript:alert(1)">truco</a> <a href="/guias/trex">Hermano</a> <a href="//evil.example/x">fuera</a></p>' +
  '<script>window.__pwned = 1</script><img src="https://cdn.platform.example/x.png" onerror="window.__pwned = 2" alt="rex">' +
  '<iframe src="https://evil.example"></iframe><form action="https://evil.example"><input name="password"><button>Entrar</button></form>' +
  '<svg onload="window.__pwned = 3"><circle r="5"/></svg><style>body{display:none}</style><div style="position:fixed;inset:0">capa</div>';

export function libraryAnswers(overrides = {}) {
  return {
    pergaminos_catalog: catalog,
    pergaminos_page: ({ section, entry }) => {
      if (entry === 'rex') return { title: 'Tyrannosaurus', hint: 'Ápice', href: '/pergaminos/especies/rex', html: hostileHtml, image: 'https://cdn.platform.example/rex.png' };
      if (section === 'ranking') return { title: 'Ranking de mutaciones', href: '/pergaminos/ranking', markdown: tierMarkdown };
      return { title: 'Página', markdown: 'Texto' };
    },
    ...overrides,
  };
}
