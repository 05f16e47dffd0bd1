#!/usr/bin/env python3
"""The remote interface over real sockets, against pulsemeter-sim as a user runs it:
an idle client, a megabyte without a newline, binary noise, a query and then a close,
100 connections at once, a client that never reads; and through all of it the other
clients are served and the cycle keeps measuring. Usage: scpi_sockets_test.py SIM"""

import random
import re
import socket
import subprocess
import sys
import time

SIM = sys.argv[1]
FAILURES = []
# Only so that a fault cannot hang the test: nothing here measures time.
PATIENCE = 30.0


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        FAILURES.append(what)


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed by the server")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def ask(self, text):
        self.send(text.encode() + b"\n")
        return self.line()

    def close(self):
        self.sock.close()


def main():
    program = subprocess.Popen(
        [SIM, "--headless", "--frequency", "1234.5", "--run-for", "90", "--scpi", "0"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    told = program.stderr.readline()
    match = re.search(r"SCPI on 127\.0\.0\.1:(\d+)", told)
    check(match is not None, "the port chosen is told on standard error: " + told.strip())
    if match is None:
        program.kill()
        return 1
    port = int(match.group(1))

    idle = Client(port)
    main_client = Client(port)
    check(main_client.ask("*IDN?").startswith("pulsemeter,USB-COUNTER,"), "*IDN?")
    first = float(main_client.ask("MEAS:FREQ?"))
    check(abs(first - 1234.5) < 0.01, "MEAS:FREQ? %r" % first)

    # A megabyte without a newline: dropped, -363, and the line after it runs.
    big = Client(port)
    big.send(b"A" * (1 << 20) + b"\n*OPC?\n")
    check(big.line() == "1", "a megabyte without a newline is dropped, the next line runs")
    check(big.ask("SYST:ERR?") == '-363,"Input buffer overrun"', "-363 queued")
    big.close()

    # Binary noise, then a line of its own.
    noisy = Client(port)
    rng = random.Random(22)
    noisy.send(bytes(rng.getrandbits(8) for _ in range(200000)))
    noisy.send(b"\n*CLS\n*OPC?\n")
    answered = ""
    while answered != "1":
        answered = noisy.line()
    check(True, "binary noise, then the client is still served")
    noisy.close()

    # A query, then gone at once.
    gone = Client(port)
    gone.send(b"MEAS:FREQ?\n")
    gone.close()
    check(main_client.ask("*OPC?") == "1", "a query and a close leave the others served")

    # A client that never reads is disconnected once its answers fill the bound.
    deaf = Client(port)
    deaf.sock.setblocking(False)
    request = b"*IDN?;*IDN?;*IDN?;*IDN?\n" * 1000
    disconnected = False
    stuck_since = None
    deadline = time.monotonic() + PATIENCE * 4
    while time.monotonic() < deadline:
        try:
            deaf.sock.send(request)
            stuck_since = None
        except BlockingIOError:
            stuck_since = stuck_since or time.monotonic()
            time.sleep(0.05)
            # The server stops reading only when it has dropped the client, or while it
            # waits for it to read; then the bytes it holds tell which.
            if time.monotonic() - stuck_since > 2:
                break
        except (ConnectionResetError, BrokenPipeError):
            disconnected = True
            break
    if not disconnected:
        deaf.sock.setblocking(True)
        deaf.sock.settimeout(PATIENCE)
        try:
            while deaf.sock.recv(1 << 20):
                pass
            disconnected = True  # the end of the stream: the server closed it
        except (ConnectionResetError, BrokenPipeError):
            disconnected = True
        except socket.timeout:
            disconnected = False
    check(disconnected, "a client that never reads is disconnected")
    deaf.close()
    check(main_client.ask("*OPC?") == "1", "the others are still served")

    # 100 connections at once: with two open already, six more are served, the rest
    # refused (accepted and closed at once).
    crowd = []
    for _ in range(100):
        crowd.append(socket.create_connection(("127.0.0.1", port), timeout=PATIENCE))
    served = 0
    refused = 0
    for s in crowd:
        try:
            s.sendall(b"*OPC?\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(64)
                if not chunk:
                    break
                data += chunk
            if data == b"1\n":
                served += 1
            else:
                refused += 1
        except (ConnectionResetError, BrokenPipeError):
            refused += 1
    check(served == 6 and refused == 94, "100 at once: %d served, %d refused" % (served, refused))
    for s in crowd:
        s.close()

    # The idle client was left alone, and the cycle has kept measuring all along.
    check(idle.ask("*OPC?") == "1", "the idle client is served when it speaks")
    count_before = int(main_client.ask("CALC:AVER:COUN?"))
    later = float(main_client.ask("READ?"))
    count_after = int(main_client.ask("CALC:AVER:COUN?"))
    check(abs(later - 1234.5) < 0.01 and count_after > count_before,
          "the cycle kept measuring: %d gates, then %d" % (count_before, count_after))
    check(main_client.ask("SYST:ERR?") == '0,"No error"', "no error for the good client")

    idle.close()
    main_client.close()
    program.terminate()
    program.wait(timeout=PATIENCE)
    if FAILURES:
        print("%d failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
