// A stand-in for the desktop's web browser inside a profile: every address the program opens is
// appended to a file instead of starting a real browser on the test display.
import fs from 'node:fs';
import path from 'node:path';

export function installBrowserStub(profile) {
  const opened = path.join(profile.root, 'opened-urls.txt');
  const script = path.join(profile.root, 'browser-stub.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  // GIO's default handler for web addresses, then xdg-open's BROWSER.
  const apps = path.join(profile.dirs.data, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'thevorn-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=e2e browser\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n',
  );
  fs.writeFileSync(
    path.join(profile.dirs.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=thevorn-e2e-browser.desktop\n' +
      'x-scheme-handler/https=thevorn-e2e-browser.desktop\n',
  );
  profile.env.BROWSER = script;
  return {
    urls() {
      return fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [];
    },
  };
}
