#!/usr/bin/env python3
"""Adding 10,000 share links on the keys screen of the running application.

Starts kelvra-vpn offscreen with its debugging driver in a private home (a fresh process each
run, so this is the first import of the process), opens the Keys tab of the wide window, puts
the links on the clipboard and presses "From clipboard" (the links go into the input and Add
runs on them). Reports the time from the press to the list showing the keys (the "Keys added"
message and the rows drawn), and the longest time the event loop was held meanwhile (the
application's frameStats heartbeat), with the longest gap between two frames.

--narrow opens the keys as the narrow window's page over the servers screen; --subscription
serves the links as a base64 subscription body on a loopback address and pastes that address.
--servers then opens the Servers tab with the 10,000 keys in it and reports the time until its
first key row shows and the longest stall meanwhile. Every run also reports the GUI thread's CPU
time in the 2 s after the list showed: mostly the reachability check of the new keys (their
10.x addresses fail at once on a machine without such a route).
Goals: 250 ms or less to the list, no stall over 16 ms (also when the Servers tab opens).
"""
import base64
import http.server
import threading
import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import time


class Driver:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buf = b""

    def send(self, req):
        self.sock.sendall(json.dumps(req).encode() + b"\n")
        while b"\n" not in self.buf:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("driver closed")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        reply = json.loads(line)
        if not reply.get("ok", False):
            raise RuntimeError(f"{req.get('cmd') or req.get('hook')}: {reply.get('error')}")
        return reply


def links(count):
    out = []
    for i in range(count):
        host = f"10.{(i >> 16) & 255}.{(i >> 8) & 255}.{i & 255}"
        # Short enough that 10,000 of them fit one line of the driver (1 MiB).
        out.append(f"vless://{i:08x}-1111-2222-3333-444444444444@{host}:443?security=tls#bench{i}")
    return "\n".join(out)


class Subscription:
    """A loopback server that answers every GET with the links as a base64 subscription body."""

    def __init__(self, body):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.address = f"http://127.0.0.1:{self.server.server_address[1]}/sub"

    def close(self):
        self.server.shutdown()


def gui_cpu_ms(pid):
    """CPU time the process's main (GUI) thread has used so far, in ms."""
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def run(app, count, runs, narrow=False, subscription=None, servers=False):
    results = []
    for _ in range(runs):
        with tempfile.TemporaryDirectory(prefix="kelvra-bench-keys-") as home:
            env = dict(os.environ)
            for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
                env.pop(k, None)
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            runtime = os.path.join(home, "rt")
            os.mkdir(runtime, 0o700)
            env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                       QT_QUICK_BACKEND="software", KELVRA_PREFS_FILE=os.path.join(home, "prefs.ini"),
                       KELVRA_API_ORIGIN="http://127.0.0.1:9")
            sock = os.path.join(home, "driver.sock")
            proc = subprocess.Popen([app, "--driver", sock], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                for _ in range(100):
                    if os.path.exists(sock):
                        break
                    time.sleep(0.1)
                d = Driver(sock)
                if narrow:
                    d.send({"cmd": "resize", "width": 700, "height": 760})
                    d.send({"hook": "goTab", "arg": 1})
                    d.send({"cmd": "wait", "text": "KELVRA NETWORK", "timeoutMs": 10000})
                    d.send({"cmd": "click", "name": "Own keys"})
                else:
                    d.send({"cmd": "resize", "width": 1100, "height": 760})
                    d.send({"hook": "goTab", "arg": 5})
                d.send({"cmd": "wait", "text": "Nothing yet", "timeoutMs": 10000})
                d.send({"cmd": "setClipboard",
                        "text": subscription.address if subscription else links(count)})
                time.sleep(0.5)
                d.send({"cmd": "frameStats", "reset": True})
                start = time.monotonic()
                d.send({"cmd": "click", "name": "From clipboard"})
                # One look at the screen every 20 ms (the driver's own wait would poll the
                # window without pause and hold the loop it measures).
                shown = None
                while shown is None and time.monotonic() - start < 60:
                    time.sleep(0.02)
                    texts = d.send({"cmd": "screen"})["texts"]
                    if f"Keys added: {count}" in texts and "bench0" in texts:
                        shown = (time.monotonic() - start) * 1000
                if shown is None:
                    raise RuntimeError("the keys did not show within a minute")
                # What follows the list (the reachability check starting) counts too.
                cpu0 = gui_cpu_ms(proc.pid)
                time.sleep(0.5)
                stats = d.send({"cmd": "frameStats"})
                result = {"shown": shown, "stall": stats["maxStallMs"], "gap": stats["maxFrameGapMs"]}
                time.sleep(1.5)
                result["guiCpu"] = gui_cpu_ms(proc.pid) - cpu0
                if servers:
                    d.send({"cmd": "frameStats", "reset": True})
                    start = time.monotonic()
                    d.send({"hook": "goTab", "arg": 1})
                    tab = None
                    while tab is None and time.monotonic() - start < 20:
                        time.sleep(0.02)
                        if any(t.startswith("bench0") for t in d.send({"cmd": "screen"})["texts"]):
                            tab = (time.monotonic() - start) * 1000
                    if tab is None:
                        raise RuntimeError("the servers tab did not list the keys")
                    time.sleep(0.5)
                    stats = d.send({"cmd": "frameStats"})
                    result.update(tab=tab, tabStall=stats["maxStallMs"], tabGap=stats["maxFrameGapMs"])
                results.append(result)
                d.send({"cmd": "quit"})
                proc.wait(timeout=20)
            finally:
                if proc.poll() is None:
                    proc.kill()
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", default="build/app/kelvra-vpn")
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--narrow", action="store_true", help="the keys page of the narrow window")
    ap.add_argument("--subscription", action="store_true", help="paste a subscription address")
    ap.add_argument("--servers", action="store_true", help="then open the Servers tab")
    a = ap.parse_args()
    subscription = Subscription(base64.b64encode(links(a.count).encode())) if a.subscription else None
    try:
        results = run(a.app, a.count, a.runs, a.narrow, subscription, a.servers)
    finally:
        if subscription:
            subscription.close()
    for r in results:
        line = (f"list shown after {r['shown']:.0f} ms; longest event-loop stall {r['stall']:.1f} ms; "
                f"longest gap between frames {r['gap']:.1f} ms; GUI-thread CPU in the 2 s after "
                f"{r['guiCpu']:.0f} ms")
        if "tab" in r:
            line += (f"; Servers tab: key row after {r['tab']:.0f} ms, longest stall {r['tabStall']:.1f} ms, "
                     f"longest gap {r['tabGap']:.1f} ms")
        print(line)
    best = min(r["shown"] for r in results)
    print(f"best of {len(results)}: {best:.0f} ms to the list (goal 250), "
          f"worst stall {max(r['stall'] for r in results):.1f} ms (goal 16)"
          + (f", worst Servers-tab stall {max(r['tabStall'] for r in results):.1f} ms (goal 16)"
             if a.servers else ""))


if __name__ == "__main__":
    sys.exit(main())
