#!/usr/bin/env python3
"""Drive a qiv application over its automation protocol (docs/automation.md).

Starts the application with a random token on port 0 (or connects to one already running with
--port and --token), sends steps as JSON, saves in-process screenshots as PNG files and exits
non-zero when a step fails.

    qivscript.py --steps steps.json --shots out/ -- build/bin/qiv-gallery
    qivscript.py --step '{"op": "tap", "id": "gallery_save"}' -- build/bin/qiv-gallery
    qivscript.py --port 41873 --token "$TOKEN" --run-tests 'nav*'

Exit status: 0 when every step succeeded, 1 when one failed, 2 when the application could not
be started or reached, 77 (with --skip-without-display) when there is no display to run on.

Python 3 standard library only.
"""

import argparse
import base64
import json
import os
import re
import secrets
import socket
import subprocess
import sys
import threading
import time

LISTENING = re.compile(r"qiv-script: listening on 127\.0\.0\.1:(\d+)")


class ProtocolError(Exception):
    pass


class Connection:
    """One connection: a request line out, reply lines back."""

    def __init__(self, port, token, timeout):
        self.token = token
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.reader = self.sock.makefile("r", encoding="utf-8", newline="\n")

    def send(self, step):
        line = json.dumps({"token": self.token, "step": step}, ensure_ascii=False) + "\n"
        self.sock.sendall(line.encode("utf-8"))

    def reply(self):
        """The next reply that answers a step (memory samples are printed and skipped)."""
        while True:
            line = self.reader.readline()
            if not line:
                raise ProtocolError("the application closed the connection")
            reply = json.loads(line)
            if "memory_sample" in reply and "error" not in reply and "data" not in reply:
                bytes_ = reply["memory_sample"].get("bytes")
                print(f"  memory sample: {bytes_} bytes", flush=True)
                continue
            return reply

    def close(self):
        try:
            self.reader.close()
            self.sock.close()
        except OSError:
            pass


class App:
    """The application this script started, with its standard error passed through."""

    def __init__(self, command, token, startup_secs):
        env = dict(os.environ, QIVSCRIPT_PORT="0", QIVSCRIPT_TOKEN=token)
        self.process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True, errors="replace")
        self.port = None
        found = threading.Event()

        def pump():
            for line in self.process.stderr:
                sys.stderr.write(line)
                match = LISTENING.search(line)
                if match and self.port is None:
                    self.port = int(match.group(1))
                    found.set()
            found.set()

        threading.Thread(target=pump, daemon=True).start()
        if not found.wait(startup_secs) or self.port is None:
            self.stop()
            raise ProtocolError("the application did not start its automation server")

    def wait_exit(self, secs):
        try:
            self.process.wait(timeout=secs)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            if not self.wait_exit(5):
                self.process.kill()
                self.process.wait()


def save_png(directory, name, png_base64):
    os.makedirs(directory, exist_ok=True)
    safe = re.sub(r"[^A-Za-z0-9._-]", "_", name) or "shot"
    path = os.path.join(directory, safe + ".png")
    with open(path, "wb") as out:
        out.write(base64.b64decode(png_base64))
    return path


def describe(step):
    target = step.get("id") or step.get("item") or step.get("route") or step.get("url") or step.get("name")
    return step["op"] + (f" {target!r}" if target else "")


def run_step(conn, app, step, shots):
    """Sends one step and handles the driver's side of it; True when it succeeded."""
    started = time.monotonic()
    conn.send(step)
    reply = conn.reply()
    elapsed = (time.monotonic() - started) * 1000
    if not reply.get("ok"):
        print(f"FAIL {describe(step)} ({elapsed:.0f} ms): {reply.get('error', 'failed')}", flush=True)
        return False, reply
    note = ""
    if reply.get("png_base64") and shots:
        note = " -> " + save_png(shots, step.get("name", "shot"), reply["png_base64"])
    elif reply.get("screenshot_unsupported"):
        note = " (this backend cannot capture)"
    print(f"ok   {describe(step)} ({elapsed:.0f} ms){note}", flush=True)
    # Steps that the driver performs itself.
    if step["op"] == "pause":
        time.sleep(max(0.0, min(float(step.get("secs", 0)), 86400.0)))
    elif step["op"] == "expect_exit":
        within = float(step.get("within") or 10)
        if app is None or not app.wait_exit(within):
            print(f"FAIL expect_exit: the application did not exit within {within:g} s", flush=True)
            return False, reply
        if app.process.returncode != 0:
            print(f"FAIL expect_exit: the application exited with status {app.process.returncode}", flush=True)
            return False, reply
    return True, reply


def run_tests(conn, filters, shots, timeout_secs, case_timeout):
    step = {"op": "run_tests", "filter": filters, "shots": "on-failure", "timeout_secs": timeout_secs}
    if case_timeout:
        step["case_timeout_secs"] = case_timeout
    deadline = time.monotonic() + timeout_secs
    while True:
        conn.send(step)
        reply = conn.reply()
        # The server already retries "tests running" up to the step's time; a report comes
        # with ok, anything else final is a failure.
        if reply.get("ok"):
            break
        if not reply.get("retryable") or time.monotonic() > deadline:
            print(f"FAIL run_tests: {reply.get('error', 'failed')}", flush=True)
            return False
    report = reply.get("data") or {}
    failed = 0
    for outcome in report.get("tests", []):
        verdict = outcome["verdict"]
        why = outcome.get("message") or outcome.get("reason") or ""
        print(f"{verdict:<4} {outcome['name']} ({outcome.get('ms', 0)} ms){': ' + why if why else ''}", flush=True)
        for unread in outcome.get("native_unread", []):
            print(f"     not read natively: {unread}", flush=True)
        failed += verdict == "fail"
    for shot in report.get("shots", []):
        if shots:
            save_png(shots, f"{shot['test']}-{shot['name']}", shot["png_base64"])
    print(f"{len(report.get('tests', []))} cases, {failed} failed", flush=True)
    return failed == 0


def load_steps(args):
    steps = []
    if args.steps:
        with open(args.steps, encoding="utf-8") as f:
            text = f.read()
        try:
            loaded = json.loads(text)
            steps.extend(loaded if isinstance(loaded, list) else [loaded])
        except json.JSONDecodeError:
            # One step per line also reads.
            steps.extend(json.loads(line) for line in text.splitlines() if line.strip())
    for one in args.step or []:
        steps.append(json.loads(one))
    for step in steps:
        if not isinstance(step, dict) or not isinstance(step.get("op"), str):
            raise ProtocolError(f"not a step: {step!r}")
    return steps


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, help="connect to an application already listening on this port")
    parser.add_argument("--token", help="the application's QIVSCRIPT_TOKEN (random when this script starts it)")
    parser.add_argument("--steps", help="a JSON file: a list of steps, or one step per line")
    parser.add_argument("--step", action="append", help="one step as JSON (repeatable; after --steps)")
    parser.add_argument("--shots", help="directory for in-process screenshots")
    parser.add_argument("--run-tests", nargs="*", metavar="FILTER", help="run the in-process test cases")
    parser.add_argument("--tests-timeout", type=float, default=600, help="seconds for the whole test run")
    parser.add_argument("--case-timeout", type=float, help="seconds for each test case")
    parser.add_argument("--startup", type=float, default=60, help="seconds to wait for the server")
    parser.add_argument("--keep-going", action="store_true", help="run the remaining steps after a failure")
    parser.add_argument("--skip-without-display", action="store_true", help="exit 77 when no display is set")
    parser.add_argument("command", nargs="*", help="the application to start (after --)")
    args = parser.parse_args(argv)

    if args.skip_without_display and not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("no display: skipped", flush=True)
        return 77
    if bool(args.command) == bool(args.port):
        parser.error("give either an application to start or --port")
    if args.port and not args.token:
        parser.error("--port needs --token")

    try:
        steps = load_steps(args)
    except (OSError, ValueError, ProtocolError) as e:
        print(f"qivscript: {e}", file=sys.stderr)
        return 2

    app = None
    token = args.token or secrets.token_hex(16)
    try:
        if args.command:
            app = App(args.command, token, args.startup)
            port = app.port
        else:
            port = args.port
        conn = Connection(port, token, timeout=max(120.0, args.tests_timeout + 60))
    except (OSError, ProtocolError) as e:
        print(f"qivscript: {e}", file=sys.stderr)
        if app:
            app.stop()
        return 2

    ok = True
    try:
        for step in steps:
            passed, _ = run_step(conn, app, step, args.shots)
            if not passed:
                ok = False
                if not args.keep_going:
                    break
        if ok and args.run_tests is not None:
            ok = run_tests(conn, args.run_tests, args.shots, args.tests_timeout, args.case_timeout)
    except (OSError, ProtocolError, ValueError) as e:
        print(f"qivscript: {e}", file=sys.stderr)
        ok = False
    finally:
        conn.close()
        if app:
            app.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
