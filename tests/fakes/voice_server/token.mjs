// Access tokens of the voice server: JWTs signed with HMAC-SHA256 under the secret the platform
// fake shares with it. The claims read are the ones a voice client's token carries: `sub` (the
// identity), `name`, `exp` and the `video` grant with its `room` and `roomJoin`.
import crypto from 'node:crypto';

const b64url = (buffer) => Buffer.from(buffer).toString('base64url');

export function signToken(secret, claims) {
  const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(claims));
  const signature = crypto.createHmac('sha256', secret).update(header + '.' + body).digest();
  return header + '.' + body + '.' + b64url(signature);
}

// The token's grant, or an error text: a bad signature, another algorithm, an expired token or a
// grant without a room to join are refused.
export function checkToken(secret, token, now = Date.now()) {
  const parts = typeof token === 'string' ? token.split('.') : [];
  if (parts.length !== 3) return { error: 'malformed token' };
  let header;
  let claims;
  try {
    header = JSON.parse(Buffer.from(parts[0], 'base64url').toString('utf8'));
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return { error: 'malformed token' };
  }
  if (header?.alg !== 'HS256') return { error: 'unsupported token algorithm' };
  const expected = crypto.createHmac('sha256', secret).update(parts[0] + '.' + parts[1]).digest();
  const given = Buffer.from(parts[2], 'base64url');
  if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) return { error: 'invalid token signature' };
  if (typeof claims?.exp !== 'number' || claims.exp * 1000 <= now) return { error: 'token expired' };
  const grant = claims.video;
  if (typeof claims.sub !== 'string' || !claims.sub || !grant?.roomJoin || typeof grant.room !== 'string' || !grant.room) {
    return { error: 'token grants no room' };
  }
  return { identity: claims.sub, name: typeof claims.name === 'string' ? claims.name : claims.sub, room: grant.room };
}
