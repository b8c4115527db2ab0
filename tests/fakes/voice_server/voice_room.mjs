// One voice room of the loopback voice server: its participants, what each publishes, who may
// hear whom, and the signalling messages (protobuf over the websocket) that keep every client's
// view of the room current. Media goes through each participant's MediaLink.
import crypto from 'node:crypto';
import {
  DisconnectReason,
  JoinResponse,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo,
  ParticipantInfo_State,
  ParticipantPermission,
  ParticipantUpdate,
  Room,
  ServerInfo,
  ServerInfo_Edition,
  SessionDescription,
  SignalResponse,
  SignalTarget,
  SpeakerInfo,
  SpeakersChanged,
  SubscriptionPermissionUpdate,
  TrackInfo,
  TrackPublishedResponse,
  TrackSource,
  TrackType,
  TrickleRequest,
} from '@livekit/protocol';
import { RtpPacket } from 'werift';
import { MediaLink } from './media_relay.mjs';

const SPEAKING_LEVEL = 0.3; // a packet louder than about -38 dBov counts as speech
const SPEAKING_HOLD_MS = 900;
const SPEAKER_TICK_MS = 150;

// A copy of a received packet for the down tracks: its header extensions were numbered by the
// publisher's connection, and each down track's sender writes its own.
function withoutExtensions(rtp) {
  const copy = RtpPacket.deSerialize(rtp.serialize());
  copy.header.extensions = [];
  copy.header.extension = false;
  return copy.serialize();
}

const sid = (prefix) => prefix + crypto.randomBytes(6).toString('hex');

export class VoiceRoom {
  constructor(name, log) {
    this.name = name;
    this.sid = sid('RM_');
    this.log = log;
    this.participants = new Map(); // identity -> participant
    this.speaking = new Map(); // participant sid -> level
    this.timer = setInterval(() => this.updateSpeakers(), SPEAKER_TICK_MS);
  }

  close() {
    clearInterval(this.timer);
    for (const p of [...this.participants.values()]) this.remove(p, DisconnectReason.ROOM_DELETED);
  }

  /* ---------- participants ---------- */

  // `send(SignalResponse)` and `close()` reach the participant's websocket.
  join(identity, name, send, close) {
    const old = this.participants.get(identity);
    if (old) this.remove(old, DisconnectReason.DUPLICATE_IDENTITY);
    const p = {
      sid: sid('PA_'),
      identity,
      name,
      send,
      closeSocket: close,
      version: 1,
      joinedAt: BigInt(Math.floor(Date.now() / 1000)),
      tracks: new Map(), // track sid -> { info, upTrack, lastLoud }
      pendingCids: new Map(), // add-track cid -> track sid
      allowAll: true,
      allowed: new Set(), // identities allowed to hear this participant when not allowAll
      wanted: new Set(), // track sids this participant asked to hear
      left: false,
    };
    p.media = new MediaLink({
      publisherCandidate: (json) => this.trickle(p, json, SignalTarget.PUBLISHER),
      subscriberCandidate: (json) => this.trickle(p, json, SignalTarget.SUBSCRIBER),
      subscriberOffer: (sdp, midToTrackId) => this.sendTo(p, 'offer', new SessionDescription({ type: 'offer', sdp, id: ++p.offerId, midToTrackId })),
      upTrack: (track, levelOf) => this.upTrack(p, track, levelOf),
    });
    p.offerId = 0;
    this.participants.set(identity, p);
    this.sendTo(
      p,
      'join',
      new JoinResponse({
        room: new Room({ sid: this.sid, name: this.name, emptyTimeout: 300, creationTime: p.joinedAt }),
        participant: this.info(p),
        otherParticipants: this.others(p).map((o) => this.info(o)),
        serverVersion: '1.9.0',
        subscriberPrimary: false,
        pingTimeout: 15,
        pingInterval: 5,
        serverInfo: new ServerInfo({ edition: ServerInfo_Edition.Standard, version: '1.9.0', protocol: 16 }),
      }),
    );
    this.broadcast(p);
    // Who speaks already: later changes only carry what changed.
    if (this.speaking.size) {
      const speakers = [...this.speaking].map(([speaker, level]) => new SpeakerInfo({ sid: speaker, level, active: true }));
      this.sendTo(p, 'speakersChanged', new SpeakersChanged({ speakers }));
    }
    this.log(`${identity} joined ${this.name}`);
    return p;
  }

  remove(p, reason = DisconnectReason.CLIENT_INITIATED) {
    if (p.left) return;
    p.left = true;
    if (this.participants.get(p.identity) === p) this.participants.delete(p.identity);
    if (reason !== DisconnectReason.CLIENT_INITIATED) {
      this.sendTo(p, 'leave', new LeaveRequest({ canReconnect: false, reason, action: LeaveRequest_Action.DISCONNECT }));
    }
    for (const t of p.tracks.values()) {
      t.upTrack?.stop?.();
      this.speaking.delete(p.sid);
      for (const o of this.participants.values()) o.media.removeDownTrack(t.info.sid);
    }
    p.media.close();
    p.closeSocket();
    this.broadcast(p, ParticipantInfo_State.DISCONNECTED);
    this.log(`${p.identity} left ${this.name}`);
  }

  others(p) {
    return [...this.participants.values()].filter((o) => o !== p);
  }

  info(p, state = ParticipantInfo_State.ACTIVE) {
    return new ParticipantInfo({
      sid: p.sid,
      identity: p.identity,
      name: p.name,
      state,
      tracks: [...p.tracks.values()].map((t) => t.info),
      joinedAt: p.joinedAt,
      version: p.version,
      permission: new ParticipantPermission({ canSubscribe: true, canPublish: true, canPublishData: true }),
      isPublisher: p.tracks.size > 0,
    });
  }

  // Tells everyone else what changed about `p`.
  broadcast(p, state) {
    p.version += 1;
    const update = new ParticipantUpdate({ participants: [this.info(p, state)] });
    for (const o of this.others(p)) this.sendTo(o, 'update', update);
  }

  sendTo(p, kind, value) {
    if (p.left && kind !== 'leave') return;
    p.send(new SignalResponse({ message: { case: kind, value } }));
  }

  trickle(p, json, target) {
    this.sendTo(p, 'trickle', new TrickleRequest({ candidateInit: json, target }));
  }

  /* ---------- what a client asks ---------- */

  async handle(p, request) {
    const { case: kind, value } = request.message;
    switch (kind) {
      case 'offer': {
        const sdp = await p.media.answerPublisher(value.sdp);
        this.sendTo(p, 'answer', new SessionDescription({ type: 'answer', sdp, id: value.id }));
        break;
      }
      case 'answer':
        await p.media.subscriberAnswered(value.sdp);
        break;
      case 'trickle': {
        let init = null;
        try {
          init = JSON.parse(value.candidateInit);
        } catch {
          return;
        }
        await p.media.addCandidate(value.target === SignalTarget.SUBSCRIBER ? 'subscriber' : 'publisher', init);
        break;
      }
      case 'addTrack':
        return this.addTrack(p, value);
      case 'mute':
        return this.mute(p, value.sid, value.muted);
      case 'subscription':
        return this.subscription(p, value);
      case 'subscriptionPermission':
        return this.permissions(p, value);
      case 'leave':
        return this.remove(p);
      case 'ping':
        return this.sendTo(p, 'pong', value);
      case 'pingReq':
        return this.sendTo(p, 'pongResp', { lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) });
      default:
        // Track settings, layers, metadata and sync states change nothing in an audio-only room.
        break;
    }
  }

  addTrack(p, request) {
    if (request.type !== TrackType.AUDIO) return;
    const info = new TrackInfo({
      sid: sid('TR_'),
      type: TrackType.AUDIO,
      name: request.name,
      source: request.source || TrackSource.MICROPHONE,
      muted: request.muted,
      mimeType: 'audio/opus',
      stream: request.stream,
    });
    p.tracks.set(info.sid, { info, upTrack: null, lastLoud: 0 });
    p.pendingCids.set(request.cid, info.sid);
    this.sendTo(p, 'trackPublished', new TrackPublishedResponse({ cid: request.cid, track: info }));
    this.broadcast(p);
  }

  // The first published track still without media takes the participant's new audio.
  upTrack(p, track, levelOf) {
    const entry = [...p.tracks.values()].find((t) => !t.upTrack);
    if (!entry) return;
    entry.upTrack = track;
    track.onReceiveRtp.subscribe((rtp) => {
      const level = levelOf(rtp);
      if (level !== null && level >= SPEAKING_LEVEL && !entry.info.muted) entry.lastLoud = Date.now();
      const packet = withoutExtensions(rtp);
      for (const o of this.others(p)) o.media.forward(entry.info.sid, packet);
    });
    // Listeners that asked before the media arrived.
    for (const o of this.others(p)) if (o.wanted.has(entry.info.sid)) this.subscribeOne(o, p, entry.info.sid);
  }

  mute(p, trackSid, muted) {
    const entry = p.tracks.get(trackSid);
    if (!entry) return;
    entry.info.muted = muted;
    if (muted) entry.lastLoud = 0;
    this.broadcast(p);
  }

  mayHear(listener, owner) {
    return owner.allowAll || owner.allowed.has(listener.identity);
  }

  ownerOf(trackSid) {
    return [...this.participants.values()].find((o) => o.tracks.has(trackSid));
  }

  subscribeOne(listener, owner, trackSid) {
    if (!this.mayHear(listener, owner)) {
      this.sendTo(listener, 'subscriptionPermissionUpdate', new SubscriptionPermissionUpdate({ participantSid: owner.sid, trackSid, allowed: false }));
      return;
    }
    listener.media.addDownTrack(owner.sid, trackSid);
  }

  subscription(p, request) {
    const sids = [...request.trackSids, ...request.participantTracks.flatMap((pt) => pt.trackSids)];
    for (const trackSid of sids) {
      const owner = this.ownerOf(trackSid);
      if (!owner || owner === p) continue;
      if (request.subscribe) {
        p.wanted.add(trackSid);
        this.subscribeOne(p, owner, trackSid);
      } else {
        p.wanted.delete(trackSid);
        p.media.removeDownTrack(trackSid);
      }
    }
  }

  // Who may hear `p` changed: listeners no longer allowed lose its tracks, newly allowed ones
  // that asked get them.
  permissions(p, permission) {
    p.allowAll = permission.allParticipants;
    p.allowed = new Set(permission.trackPermissions.filter((t) => t.allTracks || t.trackSids.length).map((t) => t.participantIdentity));
    for (const o of this.others(p)) {
      for (const trackSid of p.tracks.keys()) {
        if (!o.wanted.has(trackSid)) continue;
        const allowed = this.mayHear(o, p);
        this.sendTo(o, 'subscriptionPermissionUpdate', new SubscriptionPermissionUpdate({ participantSid: p.sid, trackSid, allowed }));
        if (allowed) o.media.addDownTrack(p.sid, trackSid);
        else o.media.removeDownTrack(trackSid);
      }
    }
  }

  /* ---------- active speakers ---------- */

  updateSpeakers() {
    const now = Date.now();
    const changes = [];
    for (const p of this.participants.values()) {
      const loud = [...p.tracks.values()].some((t) => !t.info.muted && now - t.lastLoud < SPEAKING_HOLD_MS);
      const was = this.speaking.has(p.sid);
      if (loud && !was) {
        this.speaking.set(p.sid, 0.8);
        changes.push(new SpeakerInfo({ sid: p.sid, level: 0.8, active: true }));
      } else if (!loud && was) {
        this.speaking.delete(p.sid);
        changes.push(new SpeakerInfo({ sid: p.sid, level: 0, active: false }));
      }
    }
    if (!changes.length) return;
    const message = new SpeakersChanged({ speakers: changes });
    for (const p of this.participants.values()) this.sendTo(p, 'speakersChanged', message);
  }
}
