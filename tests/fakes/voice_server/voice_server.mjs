#!/usr/bin/env node
// The loopback voice server of the tests and the demo: the signalling a voice client speaks
// (protobuf over a websocket on "/rtc") and a media relay between the participants of a room,
// so that two real clients hear each other. Tokens are checked against the secret in the
// environment variable THEVORN_VOICE_SECRET, which the platform fake signs them with.
// Usage: voice_server.mjs [--port N] [--log FILE]; prints its address ("ws://127.0.0.1:N") and
// serves until SIGINT or SIGTERM.
import fs from 'node:fs';
import http from 'node:http';
import { SignalRequest } from '@livekit/protocol';
import { WebSocketServer } from 'ws';
import { checkToken } from './token.mjs';
import { VoiceRoom } from './voice_room.mjs';

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const secret = process.env.THEVORN_VOICE_SECRET;
if (!secret) {
  console.error('voice server: THEVORN_VOICE_SECRET is not set');
  process.exit(2);
}
const logFile = option('--log', null);
const log = (line) => {
  if (logFile) fs.appendFileSync(logFile, new Date().toISOString() + ' ' + line + '\n');
};

const rooms = new Map();
const roomNamed = (name) => {
  if (!rooms.has(name)) rooms.set(name, new VoiceRoom(name, log));
  return rooms.get(name);
};

function grantOf(url) {
  return checkToken(secret, url.searchParams.get('access_token') ?? '');
}

// Only the single-connection path's absence is answered on "/validate": the client then speaks
// the two-connection signalling this server knows.
// Pages of any origin may ask, as of a real voice server.
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  res.setHeader('access-control-allow-origin', '*');
  if (url.pathname === '/rtc/validate') {
    const grant = grantOf(url);
    res.writeHead(grant.error ? 401 : 200, { 'content-type': 'text/plain' });
    return res.end(grant.error ?? 'success');
  }
  res.writeHead(404, { 'content-type': 'text/plain' });
  res.end('not found');
});

const sockets = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
server.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const grant = url.pathname === '/rtc' ? grantOf(url) : { error: 'not found' };
  if (grant.error) {
    log(`refused ${url.pathname}: ${grant.error}`);
    const status = url.pathname === '/rtc' ? '401 Unauthorized' : '404 Not Found';
    socket.end(`HTTP/1.1 ${status}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    return;
  }
  sockets.handleUpgrade(req, socket, head, (ws) => serve(ws, grant));
});

function serve(ws, grant) {
  const room = roomNamed(grant.room);
  const send = (response) => {
    if (ws.readyState === ws.OPEN) ws.send(response.toBinary());
  };
  const participant = room.join(grant.identity, grant.name, send, () => ws.close());
  let queue = Promise.resolve();
  ws.on('message', (data, binary) => {
    let request;
    try {
      request = binary ? SignalRequest.fromBinary(new Uint8Array(data)) : SignalRequest.fromJsonString(data.toString('utf8'), { ignoreUnknownFields: true });
    } catch {
      return;
    }
    // One request at a time per participant, in the order sent.
    queue = queue.then(() => room.handle(participant, request)).catch((e) => log(`request ${request.message.case} failed: ${e?.stack ?? e}`));
  });
  ws.on('close', () => room.remove(participant));
  ws.on('error', () => room.remove(participant));
}

server.listen(Number(option('--port', '0')), '127.0.0.1', () => {
  console.log(`ws://127.0.0.1:${server.address().port}`);
});

const stop = () => {
  for (const room of rooms.values()) room.close();
  server.close();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
