// Core answers for the four platform tabs inside the main page, for the screenshots and the
// shell tests: one friends_api that serves the shell, the pack, the charges and the gifts.
import { mainAnswers } from './fixtures.js';
import { dinoAnswers } from './dino-fixtures.js';
import { storageAnswers } from './storage-fixtures.js';
import { libraryAnswers } from './library-fixtures.js';
import { createPackPlatform } from './pack-fixtures.js';

export function tabAnswers(overrides = {}, language = 'es', packOptions = {}) {
  const pack = createPackPlatform(packOptions);
  const shell = mainAnswers();
  const dino = dinoAnswers();
  const storage = storageAnswers();
  const friendsApi = (args) => {
    if (args.path.startsWith('/api/manada/')) return pack.handle(args);
    if (args.path.startsWith('/api/me/charge-transfers')) return storage.friends_api(args);
    if (args.path === '/api/me/commands') return dino.friends_api(args);
    return shell.friends_api(args);
  };
  return mainAnswers({
    ...dino,
    ...storage,
    ...libraryAnswers(),
    get_settings: { ...dino.get_settings, language, map: { basemap: 'kestrow' } },
    patch_settings: ({ patch }) => ({ ...dino.get_settings, language, ...patch }),
    friends_api: friendsApi,
    ...overrides,
  });
}
