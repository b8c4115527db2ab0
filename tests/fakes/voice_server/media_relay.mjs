// The media side of one participant: a receiving peer connection for what it publishes and a
// sending one for what it hears, both answered or offered by this server (werift). Received
// audio is handed to the subscribers' down tracks packet by packet, and its RFC 6464 level
// header tells who is speaking.
import { MediaStream, MediaStreamTrack, RTCPeerConnection, useAudioLevelIndication, useOPUS, useSdesMid } from 'werift';

const AUDIO_LEVEL_URI = 'urn:ietf:params:rtp-hdrext:ssrc-audio-level';

function peerConnection() {
  return new RTCPeerConnection({
    codecs: { audio: [useOPUS()], video: [] },
    headerExtensions: { audio: [useSdesMid(), useAudioLevelIndication()], video: [] },
    iceUseIpv4: true,
    iceUseIpv6: false,
    // Loopback only: the clients and this server share the machine.
    iceInterfaceAddresses: { udp4: '127.0.0.1' },
    iceAdditionalHostAddresses: ['127.0.0.1'],
  });
}

const candidateJson = (candidate) => candidate && JSON.stringify(candidate.toJSON ? candidate.toJSON() : candidate);

export class MediaLink {
  // hooks: publisherCandidate(json), subscriberCandidate(json), subscriberOffer(sdp, midToTrackId),
  // upTrack(track, levelOf) for each audio track the participant sends.
  constructor(hooks) {
    this.hooks = hooks;
    this.publisher = peerConnection();
    this.subscriber = peerConnection();
    this.down = new Map(); // track sid -> { sender, track, transceiver }
    this.negotiating = false;
    this.again = false;
    this.closed = false;
    this.publisher.onIceCandidate.subscribe((c) => c && this.hooks.publisherCandidate(candidateJson(c)));
    this.subscriber.onIceCandidate.subscribe((c) => c && this.hooks.subscriberCandidate(candidateJson(c)));
    this.publisher.onTrack.subscribe((track) => {
      if (track.kind !== 'audio') return;
      this.hooks.upTrack(track, (rtp) => this.levelOf(rtp));
    });
  }

  // The level header's id as the publisher's offer negotiated it.
  levelId() {
    if (this.levelExtension !== undefined) return this.levelExtension;
    const sdp = this.publisher.remoteDescription?.sdp ?? '';
    const line = sdp.split(/\r?\n/).find((l) => l.startsWith('a=extmap:') && l.includes(AUDIO_LEVEL_URI));
    this.levelExtension = line ? Number.parseInt(line.slice('a=extmap:'.length), 10) : null;
    return this.levelExtension;
  }

  // Loudness 0..1 of one packet from its level header (0 dBov loud, 127 silent); null without it.
  levelOf(rtp) {
    const id = this.levelId();
    const ext = rtp.header.extensions?.find((e) => e.id === id);
    if (!ext || !ext.payload?.length) return null;
    const dbov = ext.payload[0] & 0x7f;
    return Math.max(0, 1 - dbov / 127);
  }

  async answerPublisher(offerSdp) {
    this.levelExtension = undefined;
    await this.publisher.setRemoteDescription({ type: 'offer', sdp: offerSdp });
    const answer = await this.publisher.createAnswer();
    await this.publisher.setLocalDescription(answer);
    return this.publisher.localDescription.sdp;
  }

  addCandidate(target, init) {
    const pc = target === 'subscriber' ? this.subscriber : this.publisher;
    if (!init?.candidate) return Promise.resolve();
    return pc.addIceCandidate(init).catch(() => {});
  }

  async subscriberAnswered(sdp) {
    await this.subscriber.setRemoteDescription({ type: 'answer', sdp });
    this.negotiating = false;
    if (this.again) {
      this.again = false;
      await this.renegotiate();
    }
  }

  // A down track carrying `trackSid` of participant `participantSid`; its stream id
  // "participant|track" tells the client whose track it is.
  addDownTrack(participantSid, trackSid) {
    if (this.down.has(trackSid) || this.closed) return this.down.get(trackSid);
    const track = new MediaStreamTrack({ kind: 'audio' });
    const stream = new MediaStream({ id: participantSid + '|' + trackSid, tracks: [track] });
    const sender = this.subscriber.addTrack(track, stream);
    sender.trackId = trackSid;
    const entry = { track, sender };
    this.down.set(trackSid, entry);
    this.renegotiate();
    return entry;
  }

  removeDownTrack(trackSid) {
    const entry = this.down.get(trackSid);
    if (!entry) return;
    this.down.delete(trackSid);
    try {
      this.subscriber.removeTrack(entry.sender);
    } catch {
      // Already gone with its connection.
    }
    this.renegotiate();
  }

  forward(trackSid, packet) {
    const entry = this.down.get(trackSid);
    if (entry) entry.track.writeRtp(packet);
  }

  async renegotiate() {
    if (this.closed) return;
    if (this.negotiating) {
      this.again = true;
      return;
    }
    this.negotiating = true;
    try {
      const offer = await this.subscriber.createOffer();
      await this.subscriber.setLocalDescription(offer);
      const midToTrackId = {};
      for (const [sid, entry] of this.down) {
        const transceiver = this.subscriber.getTransceivers().find((t) => t.sender === entry.sender);
        if (transceiver?.mid) midToTrackId[transceiver.mid] = sid;
      }
      this.hooks.subscriberOffer(this.subscriber.localDescription.sdp, midToTrackId);
    } catch (e) {
      this.negotiating = false;
      console.error('voice server: subscriber offer failed', e);
    }
  }

  close() {
    this.closed = true;
    for (const pc of [this.publisher, this.subscriber]) pc.close().catch(() => {});
  }
}
