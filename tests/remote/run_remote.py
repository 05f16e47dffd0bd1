#!/usr/bin/env python3
"""Runs the PyVISA session (remote_session.py) against one of the three programs, each
serving SCPI-RAW on a loopback port of its own:

    run_remote.py sim PULSEMETER_SIM          pulsemeter-sim on its simulated counter,
                                              its draw log checked for the range commands
    run_remote.py pty PULSEMETER PTY_COUNTER  pulsemeter --port on the simulated counter
                                              served on a pseudo-terminal (pty_counter)
    run_remote.py wine FOLDER                 FOLDER/pulsemeter.exe under Wine with the
                                              stand-in FTD2XX.dll beside it (WINEPREFIX and
                                              DISPLAY set by run_wine_remote.sh)

The port is one the system has just given out, handed to the program with --scpi
127.0.0.1:PORT; a program that finds it taken meanwhile (status 2) gets another one.
Exits 0 when every check passes, 1 when one fails, 77 (skipped) when PyVISA is missing
or the program does not serve --scpi.
"""

import os
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
TRUTH_HZ = 12345.6
# Only a guard against a program that never starts to listen; never a measurement.
LISTEN_GUARD_S = 90


def ensure_pyvisa():
    """PyVISA from Debian's python3-pyvisa lives beside the system's Python; a Python of
    its own (pyenv, a venv) first in PATH may not see it."""
    try:
        import pyvisa  # noqa: F401
        import pyvisa_py  # noqa: F401
        return
    except ImportError:
        pass
    system = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
        os.execv(system, [system] + sys.argv)
    print("SKIP: PyVISA with its Python backend is not installed (scripts/deps.sh build)")
    sys.exit(SKIP)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def start_serving(command, env, stdout, stderr_path):
    """Starts `command` (ending in --scpi, the address added here) until it listens: the
    process and its port. Exits with SKIP when the program does not know --scpi."""
    for _attempt in range(5):
        port = free_port()
        with open(stderr_path, "wb") as stderr:
            process = subprocess.Popen(command + [f"127.0.0.1:{port}"], env=env,
                                       stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        deadline = time.monotonic() + LISTEN_GUARD_S
        while process.poll() is None and time.monotonic() < deadline:
            if listening(port):
                return process, port
            time.sleep(0.1)
        if process.poll() is None:
            process.kill()
            process.wait()
            print(f"FAIL: the program never listened on port {port}")
            sys.exit(1)
        with open(stderr_path, encoding="utf-8", errors="replace") as said:
            message = said.read()
        print(f"   the program ended with status {process.returncode}: {message.strip()}")
        if "--scpi" in message and ("unknown" in message or "unrecognized" in message):
            print("SKIP: this build's programs do not serve --scpi yet")
            sys.exit(SKIP)
        if process.returncode != 2 or "use" not in message:
            sys.exit(1)
    print("FAIL: no free port could be had")
    sys.exit(1)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    ensure_pyvisa()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from remote_session import session

    if len(sys.argv) < 3 or sys.argv[1] not in ("sim", "pty", "wine"):
        print(__doc__)
        return 2
    mode = sys.argv[1]
    env = dict(os.environ)
    work = tempfile.mkdtemp(prefix="pulsemeter-remote-")
    stderr_path = os.path.join(work, "stderr.log")
    helpers = []
    draw_log = None
    if mode == "sim":
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        drawn_path = os.path.join(work, "draw.log")
        stdout = open(drawn_path, "wb")
        # Line by line, so that the draw log can be read while the program runs.
        command = ["stdbuf", "-oL", sys.argv[2], "--headless", "--frequency", str(TRUTH_HZ),
                   "--draw-log", "--scpi"]

        def draw_log():
            with open(drawn_path, encoding="utf-8", errors="replace") as drawn:
                return drawn.read()
    elif mode == "pty":
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        counter = subprocess.Popen([sys.argv[3], str(TRUTH_HZ)], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        helpers.append(counter)
        tty = counter.stdout.readline().decode().strip()
        if not tty:
            print("FAIL: the pseudo-terminal counter did not start")
            return 1
        stdout = subprocess.DEVNULL
        command = [sys.argv[2], "--port", tty, "--scpi"]
    else:
        env["PULSEMETER_SIM_FREQUENCY"] = str(TRUTH_HZ)
        stdout = subprocess.DEVNULL
        command = ["wine", os.path.join(sys.argv[2], "pulsemeter.exe"), "--scpi"]

    process, port = start_serving(command, env, stdout, stderr_path)
    print(f"== {' '.join(command)} 127.0.0.1:{port}", flush=True)
    try:
        failures = session(port, TRUTH_HZ, draw_log)
    except Exception as error:  # a time-out, a refused connection: the run failed
        failures = [f"the session broke off: {error!r}"]
        print(f"FAIL {failures[0]}")
    finally:
        stop(process)
        for helper in helpers:
            helper.stdin.close()
            stop(helper)
    print("all checks passed" if not failures else f"FAILED: {len(failures)} check(s)")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
