// A stand-in for the media room the voice engine drives: it records what the engine asks of it and
// lets a test raise the room's events. Remote participants carry audio publications whose
// subscription and volume the test reads back.

export function scriptedTrack(options = {}) {
  const track = {
    kind: 'audio',
    volume: null,
    elements: [],
    setVolume(v) {
      track.volume = v;
    },
    attach() {
      const el = document.createElement('audio');
      track.elements.push(el);
      return el;
    },
    detach() {
      const list = track.elements;
      track.elements = [];
      return list;
    },
    mediaStreamTrack: options.mediaStreamTrack ?? null,
  };
  return track;
}

export function scriptedParticipant(identity) {
  const publication = {
    subscribed: null,
    track: scriptedTrack(),
    setSubscribed(on) {
      publication.subscribed = on;
    },
  };
  return { identity, publication, audioTrackPublications: new Map([['TR_' + identity, publication]]) };
}

export function scriptedMicTrack() {
  const clones = [];
  const track = {
    stopped: false,
    clones,
    clone() {
      const c = { stopped: false, stop: () => (c.stopped = true) };
      clones.push(c);
      return c;
    },
    stop() {
      track.stopped = true;
    },
  };
  return track;
}

export function createScriptedRoom(options = {}) {
  const handlers = new Map();
  const micTrack = scriptedMicTrack();
  const mic = {
    muted: true,
    track: { mediaStreamTrack: micTrack },
    async mute() {
      mic.muted = true;
    },
    async unmute() {
      mic.muted = false;
    },
  };
  const room = {
    connectedWith: null,
    disconnected: false,
    permissions: null,
    micOptions: null,
    switched: [],
    remoteParticipants: new Map(),
    connect: options.connect ?? (async (url, token, opts) => (room.connectedWith = { url, token, opts })),
    async disconnect() {
      room.disconnected = true;
    },
    async switchActiveDevice(kind, id) {
      room.switched.push([kind, id]);
      return true;
    },
    on(event, fn) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(fn);
      return room;
    },
    // Raises a room event as the client library would.
    raise(event, ...args) {
      for (const fn of handlers.get(event) ?? []) fn(...args);
    },
    addParticipant(identity) {
      const p = scriptedParticipant(identity);
      room.remoteParticipants.set(identity, p);
      return p;
    },
    mic,
    micTrack,
    localParticipant: {
      async setMicrophoneEnabled(on, opts) {
        if (options.micError) throw options.micError;
        // A browser run publishes a real (fake-device) microphone track.
        if (options.capture) mic.track = { mediaStreamTrack: await options.capture(opts) };
        room.micOptions = opts;
        room.micPublished = on;
      },
      setTrackSubscriptionPermissions(all, list) {
        room.permissions = { all, list };
      },
      getTrackPublication(source) {
        return source === 'microphone' && room.micPublished ? mic : undefined;
      },
    },
  };
  return room;
}

// An audio context whose analyser answers the level the test sets (`level` is the rms).
export function scriptedAudio() {
  const audio = { level: 0, contexts: [] };
  audio.createAudioContext = () => {
    const ctx = {
      closed: false,
      close: async () => (ctx.closed = true),
      createMediaStreamSource: () => ({ connect() {} }),
      createAnalyser: () => ({
        fftSize: 2048,
        getByteTimeDomainData(buf) {
          // A square wave of amplitude `level` has that rms.
          const a = Math.round(audio.level * 128);
          for (let i = 0; i < buf.length; i++) buf[i] = 128 + (i % 2 ? a : -a);
        },
      }),
    };
    audio.contexts.push(ctx);
    return ctx;
  };
  audio.mediaStream = (tracks) => ({ tracks });
  return audio;
}
