// The minimap's own texts in its two languages; Spanish unless the settings say "en".

export const TEXTS = Object.freeze({
  es: Object.freeze({
    compassLetters: Object.freeze(['N', 'E', 'S', 'O']),
    hint: 'En el juego pulsa Tab y haz clic en «Asset Location» para copiar coords.',
    expand: 'Abrir mapa grande',
    collapse: 'Cerrar mapa grande',
    headingUnknown: 'Rumbo desconocido',
    micReady: 'Micrófono abierto, sin transmitir',
    micTransmitting: 'Micrófono transmitiendo',
    micMuted: 'Micrófono silenciado',
    'dir.N': 'N',
    'dir.NE': 'NE',
    'dir.E': 'E',
    'dir.SE': 'SE',
    'dir.S': 'S',
    'dir.SW': 'SO',
    'dir.W': 'O',
    'dir.NW': 'NO',
    poiSuffix: '(actualización del archivo local; no es la hora de cada avistamiento)',
    profileError: 'No se pudo guardar el perfil del minimapa',
    territoryEntered: 'Entraste en territorio: ',
    territoryLeft: 'Saliste del territorio: ',
    locale: 'es-MX',
  }),
  en: Object.freeze({
    compassLetters: Object.freeze(['N', 'E', 'S', 'W']),
    hint: 'In game press Tab, then click “Asset Location” to copy your coordinates.',
    expand: 'Open full map',
    collapse: 'Close full map',
    headingUnknown: 'Heading unknown',
    micReady: 'Microphone open, not transmitting',
    micTransmitting: 'Microphone transmitting',
    micMuted: 'Microphone muted',
    'dir.N': 'N',
    'dir.NE': 'NE',
    'dir.E': 'E',
    'dir.SE': 'SE',
    'dir.S': 'S',
    'dir.SW': 'SW',
    'dir.W': 'W',
    'dir.NW': 'NW',
    poiSuffix: '(local dataset update, not individual sighting time)',
    profileError: 'Minimap profile could not be saved',
    territoryEntered: 'Entered territory: ',
    territoryLeft: 'Left territory: ',
    locale: 'en-US',
  }),
});

export const languageOf = (tree) => (tree?.language === 'en' ? 'en' : 'es');

export const textsFor = (language) => TEXTS[language === 'en' ? 'en' : 'es'];

const DIRECTION_KEYS = ['dir.N', 'dir.NE', 'dir.E', 'dir.SE', 'dir.S', 'dir.SW', 'dir.W', 'dir.NW'];

// "NE 45°"; empty without a finite heading. The core's compass key wins when this table knows it.
export function headingLabel(headingDeg, compassKey, language) {
  if (typeof headingDeg !== 'number' || !Number.isFinite(headingDeg)) return '';
  const texts = textsFor(language);
  const key =
    typeof compassKey === 'string' && Object.hasOwn(texts, compassKey) && compassKey.startsWith('dir.')
      ? compassKey
      : DIRECTION_KEYS[Math.round((((headingDeg % 360) + 360) % 360) / 45) % 8];
  return `${texts[key]} ${Math.round(headingDeg)}°`;
}

export function micText(state, language) {
  const texts = textsFor(language);
  if (state === 'ready') return texts.micReady;
  if (state === 'transmitting') return texts.micTransmitting;
  if (state === 'muted') return texts.micMuted;
  return '';
}
