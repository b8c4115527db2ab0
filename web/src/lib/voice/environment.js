// What the voice engine takes from the webview: WebRTC, media devices, audio analysis and the
// media room. Tests put scripted stand-ins in its place; a build without WebRTC has none of it.

// The default room: adaptive stream and dynacast on. The client library is loaded on first use,
// so pages that never connect never load it.
// Only the browser runs of the page tests set `__thevornVoiceRoom`: a room stand-in, since no media
// server exists there.
async function liveKitRoom() {
  const standIn = globalThis.__thevornVoiceRoom;
  if (typeof standIn === 'function') return standIn();
  const { Room } = await import('livekit-client');
  return new Room({ adaptiveStream: true, dynacast: true });
}

export const defaultEnvironment = Object.freeze({
  hasPeerConnection: () => typeof globalThis.RTCPeerConnection === 'function',
  mediaDevices: () => globalThis.navigator?.mediaDevices ?? null,
  createAudioContext: () => new (globalThis.AudioContext ?? globalThis.webkitAudioContext)(),
  mediaStream: (tracks) => new MediaStream(tracks),
  createRoom: liveKitRoom,
});

// A media server address the engine will use: secure websockets anywhere, plain ones only to
// this machine. The token travels with the connection and must not go out in clear.
export function mediaAddressAllowed(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === 'wss:') return true;
  if (parsed.protocol !== 'ws:') return false;
  const host = parsed.hostname.replace(/^\[|\]$/g, '');
  return host === 'localhost' || host === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}
