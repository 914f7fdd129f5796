#!/usr/bin/env bash
# Starts the Windows program in browser mode under Wine, in a Wine prefix of its own,
# and checks that it serves the interface and answers the bridge: a chat message saved over
# the WebSocket comes back from the database, and that database lies in
# %LOCALAPPDATA%\com.velmor.tavrino. Prints the start-up time and the idle memory.
#   scripts/check-windows-serve.sh [build dir]   (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$(cd "${1:-build-win}" && pwd)"
exe="$dir/tavrino.exe"
[ -f "$exe" ] || { echo "check-windows-serve.sh: $exe is missing (scripts/build-windows.sh)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/tavrino-wine-serve.XXXXXX")"
log="$work/out.log"
# A Wine prefix of its own: a first start for a fresh user, whose data folder the check
# then finds where the known folder LocalAppData lies in that prefix.
export TAVRINO_WINEPREFIX="$work/prefix"
bash cmake/wine-run.sh wineboot --init >/dev/null 2>&1 || true
local_app_data="$(find "$TAVRINO_WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Local' -print -quit)"
[ -n "$local_app_data" ] || { echo "check-windows-serve.sh: the Wine prefix has no AppData\\Local" >&2; exit 1; }
token="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
started_ns=$(date +%s%N)
TAVRINO_TOKEN="$token" bash cmake/wine-run.sh "$exe" --serve >"$log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  bash cmake/wine-run.sh wineboot --kill >/dev/null 2>&1 || true
  for server in wineserver64 wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    if command -v "$server" >/dev/null 2>&1; then WINEPREFIX="$TAVRINO_WINEPREFIX" "$server" -k 2>/dev/null || true; break; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

port=""
for _ in $(seq 1 600); do
  if line="$(grep -a -m1 '^Tavrino ADE: http://127.0.0.1:' "$log")"; then
    port="$(printf '%s' "$line" | sed -E 's|.*127\.0\.0\.1:([0-9]+)/.*|\1|')"
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "check-windows-serve.sh: tavrino.exe printed no address:" >&2
  cat "$log" >&2
  exit 1
fi
ready_ns=$(date +%s%N)
echo "tavrino.exe --serve under Wine: address after $(( (ready_ns - started_ns) / 1000000 )) ms (Wine's own start included)"

python3 - "$port" "$token" <<'PY'
import base64, json, os, socket, struct, sys, urllib.request

port, token = int(sys.argv[1]), sys.argv[2]
base = f"http://127.0.0.1:{port}"

req = urllib.request.Request(base + "/", headers={"Authorization": "Bearer " + token})
with urllib.request.urlopen(req, timeout=30) as res:
    page = res.read()
    assert res.status == 200 and b"<html" in page.lower(), "the interface's page was not served"

def frame(text):
    data = text.encode()
    mask = os.urandom(4)
    head = bytes([0x81])
    if len(data) < 126:
        head += bytes([0x80 | len(data)])
    else:
        head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))

def read_exact(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise SystemExit("the bridge closed the connection")
        out += chunk
    return out

def read_message(sock):
    b0, b1 = read_exact(sock, 2)
    size = b1 & 0x7F
    if size == 126:
        size = struct.unpack(">H", read_exact(sock, 2))[0]
    elif size == 127:
        size = struct.unpack(">Q", read_exact(sock, 8))[0]
    return b0 & 0x0F, read_exact(sock, size)

sock = socket.create_connection(("127.0.0.1", port), timeout=30)
key = base64.b64encode(os.urandom(16)).decode()
sock.sendall((f"GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
              f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
              f"Authorization: Bearer {token}\r\n\r\n").encode())
response = b""
while b"\r\n\r\n" not in response:
    response += sock.recv(4096)
assert response.startswith(b"HTTP/1.1 101"), response.split(b"\r\n")[0]

def call(call_id, cmd, args):
    sock.sendall(frame(json.dumps({"id": call_id, "cmd": cmd, "args": args})))
    while True:
        opcode, data = read_message(sock)
        if opcode != 1:
            continue
        message = json.loads(data)
        if message.get("id") == call_id:
            if not message.get("ok"):
                raise SystemExit(f"{cmd} failed: {message.get('error')}")
            return message.get("value")

text = "Olá do Wine — ação ✓"
call(1, "save_chat_message", {"role": "user", "content": text})
messages = call(2, "get_chat_messages", {})
assert any(m.get("content") == text for m in messages), messages
print("bridge under Wine: a chat message saved and read back through the database")
PY

db="$local_app_data/com.velmor.tavrino/tavrino.db"
if [ ! -f "$db" ]; then
  echo "check-windows-serve.sh: no database at $db:" >&2
  find "$local_app_data" >&2
  exit 1
fi
echo "database: %LOCALAPPDATA%\\com.velmor.tavrino\\$(basename "$db")"
sleep 2
# The program's resident memory as Linux sees the Wine process that runs tavrino.exe (the
# wrapper execs Wine, which loads the program into that same process; wineserver apart).
if [ -r "/proc/$pid/status" ]; then
  echo "idle memory: $(awk '/^VmRSS/ {print $2 " " $3}' "/proc/$pid/status") resident ($(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-60))"
fi
echo "check-windows-serve.sh: all checks passed"
