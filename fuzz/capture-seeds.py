#!/usr/bin/env python3
"""Seeds the fuzz corpora with real traffic and files.

Starts build/bin/vantrel-server on free loopback ports with a throw-away state, puts a
recording TCP relay in front of its trading, quote and history ports, drives
build/bin/vantrel-cli through the relay (login, lists, quotes, bars, orders), fetches the
server's news feed, and writes what was captured, in each target's input form, into
fuzz/corpus/<target>/cap-<hash>. Earlier cap-* seeds are replaced; hand-made seeds stay.

Usage: fuzz/capture-seeds.py [--build DIR]   (run from anywhere; loopback only)
"""

import argparse
import hashlib
import html
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
MARKER = b"SendOK"
MAX_SEED = 64 * 1024  # bytes per seed
MAX_SEEDS = 40        # captured seeds per target

# Request codes of the trading channel, in the order fuzz_server_sessions.cpp indexes them.
SESSION_CODES = [-1, 20, 301, 303, 306, 307, 323, 2001, 2012, 2041, 2501, 5203, 5205, 5301, 5304,
                 6001, 6003, 6021, 6022, 6501, 7777]
# fuzz_server_requests: first byte picks the handler (0 bars, 1 password, 2 login, 3.. orders).
REQUEST_SELECTOR = {20: 1, 306: 2, 307: 2, 5301: 3, 5304: 4, 5205: 5, 5203: 6}
# fuzz_records: first byte picks the decoder, by the request the answer belongs to.
RECORD_SELECTOR = {301: 0, 306: 0, 307: 0, 2012: 0, 6021: 0, 5105: 0, 5106: 0, 6030: 0, 6031: 0,
                   2501: 1, 2001: 2, 2041: 3, 6022: 4, 5108: 4, 6003: 5, 6001: 6, 6514: 7}
ANSWERS = {101, 103, 106}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Relay:
    """Forwards one loopback port to another and records each connection's two streams."""

    def __init__(self, name, target_port):
        self.name = name
        self.target = target_port
        self.sessions = []  # [client->server bytearray, server->client bytearray]
        self.lock = threading.Lock()
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                client.close()
                continue
            record = [bytearray(), bytearray()]
            with self.lock:
                self.sessions.append(record)
            threading.Thread(target=self._pump, args=(client, server, record[0]), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, record[1]), daemon=True).start()

    def _pump(self, src, dst, log):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                with self.lock:
                    log += data
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def frames(stream):
    """Payloads of a received stream (the first marker ends each frame)."""
    parts = bytes(stream).split(MARKER)
    return parts[:-1]


def inflate(payload):
    """The payload uncompressed, or None when it is not a compressed payload."""
    if len(payload) < 4:
        return None
    (length,) = struct.unpack_from("<I", payload)
    try:
        out = zlib.decompress(payload[4:])
    except zlib.error:
        return None
    return out if len(out) == length else None


def plain(payload):
    if payload == b"\r" or not payload:
        return payload
    out = inflate(payload)
    return payload if out is None else out


class Seeds:
    def __init__(self):
        self.by_target = {}

    def add(self, target, data):
        data = bytes(data)
        if not data or len(data) > MAX_SEED:
            return
        seeds = self.by_target.setdefault(target, {})
        if len(seeds) < MAX_SEEDS:
            seeds.setdefault(hashlib.sha1(data).hexdigest()[:16], data)

    def write(self):
        for target, seeds in sorted(self.by_target.items()):
            folder = CORPUS / target
            folder.mkdir(parents=True, exist_ok=True)
            for old in folder.glob("cap-*"):
                old.unlink()
            for digest, data in seeds.items():
                (folder / f"cap-{digest}").write_bytes(data)
            print(f"{target}: {len(seeds)} captured seeds")


def trading_seeds(seeds, relay):
    per_kind = {}  # records seeds per decoder, so that pushes of one kind do not crowd out the rest
    for up, down in relay.sessions:
        requests = {}
        entries = bytearray([0])
        for payload in frames(up):
            p = plain(payload)
            if len(p) < 6:
                continue
            tag, code = struct.unpack_from("<Ih", p)
            body = p[6:]
            requests[tag] = code
            if code in REQUEST_SELECTOR:
                seeds.add("fuzz_server_requests", bytes([REQUEST_SELECTOR[code]]) + body)
            if code in SESSION_CODES and code not in (306, 307) and len(body) < 65536:
                entries += bytes([SESSION_CODES.index(code)]) + struct.pack("<H", len(body)) + body
        if len(entries) > 1:
            seeds.add("fuzz_server_sessions", entries)
        for payload in frames(down):
            p = plain(payload)
            if len(p) < 6:
                continue
            tag, code = struct.unpack_from("<Ih", p)
            kind = requests.get(tag) if code in ANSWERS else code
            if kind in RECORD_SELECTOR and len(p) > 6 and per_kind.get(kind, 0) < 6:
                per_kind[kind] = per_kind.get(kind, 0) + 1
                seeds.add("fuzz_records", bytes([RECORD_SELECTOR[kind]]) + p[6:])
        # Whole streams (their start) through the frame splitter, in a few piece sizes.
        for i, stream in enumerate((up, down)):
            if stream:
                seeds.add("fuzz_frame", bytes([0x80 | (7 + 13 * i) % 64]) + bytes(stream[:8192]))


def quote_seeds(seeds, relay):
    for _, down in relay.sessions:
        compressed = any(inflate(p) is not None for p in frames(down)[:8])
        if down:
            seeds.add("fuzz_frame", bytes([(0x80 if compressed else 0) | 31]) + bytes(down[:8192]))
        for payload in frames(down):
            p = plain(payload)
            if len(p) < 5:
                continue
            (code,) = struct.unpack_from("<H", p)
            body = p[5:]
            seeds.add("fuzz_quote_packets", (b"\x01" + body) if code == 401 else (b"\x00" + struct.pack("<H", code) + body))


def history_seeds(seeds, relay):
    for up, down in relay.sessions:
        for payload in frames(up):
            seeds.add("fuzz_server_requests", b"\x00" + plain(payload))
        for payload in frames(down):
            p = plain(payload)
            if p != b"\r":
                # Bars beyond the first few hundred add nothing the decoder has not seen.
                seeds.add("fuzz_chart_answer", p[: 148 + 300 * 40])
        if down:
            seeds.add("fuzz_frame", bytes([0x80 | 63]) + bytes(down[:8192]))


def file_seeds(seeds, state, news_port):
    library = (ROOT / "data" / "Chart.ind").read_text(encoding="utf-8")
    seeds.add("fuzz_formula_library", (ROOT / "data" / "chartind.dat").read_bytes())
    head, _, rest = library.partition("<TIndicator>")
    tail = "</ChartIndicators>\n</StyleSheets>\n"
    for block in re.findall(r"<TIndicator>.*?</TIndicator>", library, re.S):
        seeds.add("fuzz_formula_library", (head + block + "\n  " + tail).encode())
        program = re.search(r"<SProgram>(.*?)</SProgram>", block, re.S)
        if not program:
            continue
        params = "".join(f"{n}:={v};\n" for n, v in re.findall(
            r"<TIndPara>\s*<SName>(.*?)</SName>.*?<Value>(.*?)</Value>", block, re.S))
        seeds.add("fuzz_formula", (params + html.unescape(program.group(1))).encode())
    for path in [state / "Distribution.dst", state / "CntConfig.ini", *sorted((ROOT / "data" / "lang").glob("*.txt"))]:
        if path.exists():
            seeds.add("fuzz_foundation", path.read_bytes())
    for path in sorted(state.glob("**/user.cfg")):
        seeds.add("fuzz_foundation", path.read_bytes())
    for url in ("/rss.xml", "/EN/news/content/xml/rss.xml"):
        with urllib.request.urlopen(f"http://127.0.0.1:{news_port}{url}", timeout=10) as answer:
            document = answer.read()
        seeds.add("fuzz_news_feed", document)
        for description in re.findall(rb"<description>(.*?)</description>", document, re.S)[:10]:
            seeds.add("fuzz_safe_html", b"\x01" + html.unescape(description.decode("utf-8", "replace")).encode())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    args = parser.parse_args()
    bin_dir = Path(args.build) / "bin"
    seed_ini = ROOT / "data" / "demo" / "seed.ini"
    account = {}
    section = None
    for line in seed_ini.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            section = line.strip()
        elif section == "[Account.practice]" and "=" in line:
            key, value = line.split("=", 1)
            account.setdefault(key.strip(), value.strip())

    state = Path(tempfile.mkdtemp(prefix="vantrel-seeds-"))
    ports = {name: free_port() for name in ("trade", "quote", "history", "news")}
    server = subprocess.Popen(
        [str(bin_dir / "vantrel-server"), "--state", str(state / "demo.sqlite"), "--seed", str(seed_ini),
         "--write-distribution", str(state / "Distribution.dst"), "--write-config", str(state / "CntConfig.ini"),
         "--trade-port", str(ports["trade"]), "--quote-port", str(ports["quote"]),
         "--history-port", str(ports["history"]), "--news-port", str(ports["news"]),
         "--host-b", "127.0.0.1", "--log", str(state / "server.log")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seeds = Seeds()
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", ports["trade"]), timeout=1).close()
                if (state / "Distribution.dst").exists():
                    break
            except OSError:
                pass
            if server.poll() is not None:
                sys.exit("capture-seeds: the server did not start (see " + str(state / "server.log") + ")")
            time.sleep(0.1)
        relays = {name: Relay(name, ports[name]) for name in ("trade", "quote", "history")}
        password = state / "password"
        password.write_text(account["Password"] + "\n")
        env = dict(os.environ, HOME=str(state), XDG_CONFIG_HOME=str(state / "config"),
                   XDG_STATE_HOME=str(state / "statehome"), QT_QPA_PLATFORM="offscreen")

        def cli(*command):
            result = subprocess.run(
                [str(bin_dir / "vantrel-cli"), "--host", "127.0.0.1", "--port", str(relays["trade"].port),
                 "--tick-port", str(relays["quote"].port), "--history-port", str(relays["history"].port),
                 "--user", account["CustId"], "--password-file", str(password), "--timeout", "20", *command],
                capture_output=True, text=True, env=env, timeout=120)
            print("vantrel-cli", *command, "->", result.returncode, file=sys.stderr)
            return result.stdout

        cli("login")
        cli("products")
        cli("quotes", "--count", "30", "--seconds", "5")
        for symbol, period in (("EURUSD", 1), ("EURUSD", 60), ("USDJPY", 1440), ("XAUUSD", 5)):
            cli("bars", symbol, str(period), "--count", "200")
        today = time.strftime("%Y-%m-%d")
        cli("buy", "EURUSD", "1")
        cli("sell", "USDJPY", "2")
        positions = cli("positions")
        price = re.search(r'"(?:Close|Open)Price"\s*:\s*([0-9.]+)', positions)
        ids = re.findall(r'"BillId"\s*:\s*"([^"]+)"', positions, re.I)
        if ids:
            cli("modify", ids[0], "--stop", "0.5")
            cli("close", ids[0], "0.5")
            cli("close", ids[0])
        entry = float(price.group(1)) * 0.9 if price else 1.0
        cli("buy", "EURUSD", "1", "--entry", f"{entry:.5f}", "--limit-order")
        pending = re.findall(r'"BillId"\s*:\s*"([^"]+)"', cli("pending"), re.I)
        if pending:
            cli("modify", pending[0], "--price", f"{entry * 0.99:.5f}")
            cli("cancel", pending[0])
        cli("close-all")
        cli("history", "--from", "2020-01-01", "--to", today)
        time.sleep(0.5)

        trading_seeds(seeds, relays["trade"])
        quote_seeds(seeds, relays["quote"])
        history_seeds(seeds, relays["history"])
        file_seeds(seeds, state, ports["news"])
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
    seeds.write()
    shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    main()
