#!/usr/bin/env python3
"""The voice host's start time and memory, measured against a stand-in for the program.

Starts build/default/src/thevorn-voice-host on one end of a socket pair, serves it the built
pages (web/dist) and answers its page's calls as an idle core would (settings, an eligible voice
check, no voice token), then reports the time until the page's first call and the PSS of the host
and its Chromium processes. A measurement, never a pass/fail test.
Usage: bench/voice_host_footprint.py [host] [web/dist]
"""
import base64, json, mimetypes, os, socket, subprocess, sys, tempfile, time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
host = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'build/default/src/thevorn-voice-host')
dist = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, 'web/dist')

def answer(cmd, args):
    if cmd == 'get_settings':
        return {'ok': {'voice': {}}}
    if cmd == 'friends_api' and args.get('path') == '/auth/voice':
        return {'ok': {'config': {'enabled': True}, 'eligible': True}}
    if cmd == 'plugin:event|listen':
        return {'ok': args.get('handler')}
    return {'ok': None}

def pss_kib(pid):
    total = 0
    for p in [pid] + descendants(pid):
        try:
            with open(f'/proc/{p}/smaps_rollup') as f:
                total += sum(int(l.split()[1]) for l in f if l.startswith('Pss:'))
        except OSError:
            pass
    return total

def descendants(pid):
    out = []
    for task in os.listdir(f'/proc/{pid}/task'):
        try:
            kids = open(f'/proc/{pid}/task/{task}/children').read().split()
        except OSError:
            continue
        for k in map(int, kids):
            out += [k] + descendants(k)
    return out

core, child = socket.socketpair()
env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
env.setdefault('QTWEBENGINE_CHROMIUM_FLAGS', '--use-fake-device-for-media-stream --use-fake-ui-for-media-stream --disable-gpu')
profile = tempfile.mkdtemp(prefix='voice-host-bench-')
os.set_inheritable(child.fileno(), True)
t0 = time.monotonic()
proc = subprocess.Popen([host, '--socket-fd', str(child.fileno()), '--profile', profile], env=env, pass_fds=[child.fileno()])
child.close()
first_call = None
buffer = b''
core.settimeout(0.2)
deadline = t0 + 20
while time.monotonic() < deadline:
    try:
        data = core.recv(65536)
    except socket.timeout:
        continue
    if not data:
        break
    buffer += data
    while b'\n' in buffer:
        line, buffer = buffer.split(b'\n', 1)
        msg = json.loads(line)
        if 'asset' in msg:
            path = os.path.join(dist, msg['path'].lstrip('/'))
            if os.path.isfile(path):
                body = open(path, 'rb').read()
                reply = {'asset': msg['asset'], 'status': 200, 'type': mimetypes.guess_type(path)[0] or 'text/html', 'body': base64.b64encode(body).decode()}
            else:
                reply = {'asset': msg['asset'], 'status': 404}
        else:
            if first_call is None:
                first_call = time.monotonic() - t0
            call = json.loads(msg['message'])
            reply = {'answer': msg['call'], 'envelope': json.dumps(answer(call['cmd'], call.get('args', {})))}
        core.sendall((json.dumps(reply) + '\n').encode())
    if first_call is not None and time.monotonic() - t0 > first_call + 5:
        break
pss = pss_kib(proc.pid)
core.sendall(b'{"quit":true}\n')
try:
    proc.wait(10)
except subprocess.TimeoutExpired:
    proc.kill()
print(f'voice host: first page call after {first_call:.2f} s; PSS {pss / 1024:.1f} MiB (host and its Chromium processes, 5 s after the first call)' if first_call else 'voice host: no call from the page')
