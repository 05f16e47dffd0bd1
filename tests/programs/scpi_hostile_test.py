#!/usr/bin/env python3
"""The remote interface against clients that misbehave, and the counter misbehaving under
waiting queries, on pulsemeter-sim over real sockets on the loopback:

- a client that asks and then stops reading while the counter keeps measuring;
- a client that connects and disconnects in a tight loop (no descriptor kept);
- half a line, then silence; the rest of the line later;
- nine clients: the ninth refused; one leaves; the refused one tries again;
- a waiting MEAS:FREQ? while the counter is unplugged, and MEAS once it is back;
- a waiting READ? while the input stops;
- *RST and range commands from another client while a query waits;
- FREQ:DIV with values the keys do not reach, negative, huge, out of range, not numbers;
- the server on "[::1]" and "0.0.0.0";
- a port in use;
- a client that leaves with its answers unsent (a reset while the server writes):
  SIGPIPE never ends the program.

Nothing here measures time: the waits are only there so that a fault cannot hang it.

    scpi_hostile_test.py SIM [SCENARIO ...] [--loop-seconds S] [--silent-seconds S]
"""

import argparse
import os
import re
import socket
import struct
import subprocess
import sys
import time

NO_READING = 9.91e37
# Only so that a fault cannot hang the test.
PATIENCE = 30.0
# A waiting query is answered within 2000 ticks of 50 ms; this is its guard.
WAIT_GUARD = 130.0

FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        FAILURES.append(what)
    return ok


class Client:
    def __init__(self, port, host="127.0.0.1", family=socket.AF_INET, timeout=PATIENCE):
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect((host, port))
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

    def closed_by_server(self):
        """True when the server has closed this connection (after any bytes it sent)."""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
                self.buffer += chunk
        except (ConnectionResetError, BrokenPipeError):
            return True
        except socket.timeout:
            return False

    def close(self):
        self.sock.close()


class Sim:
    def __init__(self, sim, *options, scpi="0"):
        self.process = subprocess.Popen(
            [sim, "--headless", *options, "--scpi", scpi],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        self.told = self.process.stderr.readline()
        match = re.search(r"SCPI on (\S+):(\d+)", self.told)
        self.port = int(match.group(2)) if match else None

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def started(sim, *options, scpi="0"):
    program = Sim(sim, *options, scpi=scpi)
    if not check(program.port is not None, "the server is told on standard error: "
                 + program.told.strip()):
        program.stop()
        return None
    return program


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def is_no_reading(text):
    try:
        return float(text) == NO_READING
    except ValueError:
        return False


def near(text, truth, tolerance):
    try:
        return abs(float(text) - truth) <= tolerance
    except ValueError:
        return False


# ---- Scenarios ----------------------------------------------------------------------------


def stops_reading(arguments):
    """A client asks for answers without end and never reads them: it is dropped once its
    answers fill the bound; one that asks once and then only waits is kept, and neither
    keeps the loop busy nor holds the others up."""
    program = started(arguments.sim, "--frequency", "1234.5")
    if program is None:
        return
    try:
        other = Client(program.port)
        check(near(other.ask("MEAS:FREQ?"), 1234.5, 0.01), "a reading before the try")
        # Asks, never reads: its one answer waits in the system's buffers for good.
        quiet = Client(program.port)
        quiet.send(b"MEAS:FREQ?\n*IDN?\n")
        # Asks again and again, never reads.
        greedy = Client(program.port)
        greedy.sock.setblocking(False)
        request = b"FETC?;*IDN?;CALC:AVER:ALL?\n" * 200
        dropped = False
        stuck = 0
        deadline = time.monotonic() + PATIENCE * 4
        while time.monotonic() < deadline and stuck < 40:
            try:
                greedy.sock.send(request)
                stuck = 0
            except BlockingIOError:
                stuck += 1
                time.sleep(0.05)
            except (ConnectionResetError, BrokenPipeError):
                dropped = True
                break
        if not dropped:
            greedy.sock.settimeout(PATIENCE)
            dropped = greedy.closed_by_server()
        check(dropped, "a client that asks without end and never reads is dropped")
        greedy.close()
        # While the quiet one keeps its answer unread, the loop idles: a second of the
        # program's time over several seconds would be a loop that spins.
        before = cpu_seconds(program.process.pid)
        time.sleep(arguments.silent_seconds)
        used = cpu_seconds(program.process.pid) - before
        check(used < 0.5 * arguments.silent_seconds,
              f"the loop does not spin on an unread answer: {used:.2f} s of CPU in "
              f"{arguments.silent_seconds:g} s")
        check(near(other.ask("READ?"), 1234.5, 0.01), "the others are served all along")
        # The quiet one is still there and gets its answers when it reads.
        quiet.sock.settimeout(PATIENCE)
        check(near(quiet.line(), 1234.5, 0.01) and quiet.line().startswith("pulsemeter,"),
              "the quiet client's answers waited for it")
        quiet.close()
        other.close()
        check(program.alive(), "the program runs on")
    finally:
        program.stop()


def connect_loop(arguments):
    """Connections opened and closed as fast as a client can, for a while: the program
    keeps no descriptor of them, and serves on."""
    program = started(arguments.sim, "--frequency", "1234.5")
    if program is None:
        return
    try:
        probe = Client(program.port)
        probe.ask("*OPC?")
        probe.close()
        time.sleep(0.5)
        before = program.descriptors()
        made = 0
        deadline = time.monotonic() + arguments.loop_seconds
        while time.monotonic() < deadline:
            for style in range(3):
                s = socket.create_connection(("127.0.0.1", program.port), timeout=PATIENCE)
                if style == 1:
                    s.sendall(b"*IDN?\n")
                elif style == 2:
                    # A reset rather than an orderly close.
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    s.sendall(b"MEAS:FREQ?\n")
                s.close()
                made += 1
        # Let the last closes reach the program.
        after = before + 1
        for _ in range(100):
            time.sleep(0.1)
            after = program.descriptors()
            if after <= before:
                break
        check(after <= before,
              f"{made} connections: descriptors {before} before, {after} after")
        client = Client(program.port)
        check(client.ask("*OPC?") == "1", "served after the loop")
        client.close()
        check(program.alive(), "the program runs on")
    finally:
        program.stop()


def half_line(arguments):
    """Half a line, then silence: the others are served meanwhile, and the rest of the line
    completes it."""
    program = started(arguments.sim, "--frequency", "1234.5")
    if program is None:
        return
    try:
        slow = Client(program.port)
        slow.send(b"*ID")
        other = Client(program.port)
        end = time.monotonic() + arguments.silent_seconds
        served = 0
        while time.monotonic() < end:
            if other.ask("FETC?") != "":
                served += 1
            time.sleep(0.2)
        check(served > 0 and near(other.ask("READ?"), 1234.5, 0.01),
              f"others served while a half line waits ({served} answers)")
        slow.send(b"N?\r\n")
        check(slow.line().startswith("pulsemeter,"), "the line completed later runs")
        check(slow.ask("SYST:ERR?") == '0,"No error"', "no error for it")
        slow.close()
        other.close()
    finally:
        program.stop()


def nine_clients(arguments):
    """Eight clients served, a ninth refused; one of the eight leaves, and the refused one
    is served when it tries again."""
    program = started(arguments.sim, "--frequency", "1234.5")
    if program is None:
        return
    try:
        eight = [Client(program.port) for _ in range(8)]
        check(all(c.ask("*OPC?") == "1" for c in eight), "eight clients served")
        ninth = Client(program.port)
        check(ninth.closed_by_server(), "the ninth is closed at once")
        ninth.close()
        eight.pop(3).close()
        served = False
        for _ in range(50):
            again = Client(program.port)
            try:
                served = again.ask("*OPC?") == "1"
            except (ConnectionError, OSError):
                served = False
            if served:
                eight.append(again)
                break
            again.close()
            time.sleep(0.1)
        check(served, "the refused client, trying again after one left, is served")
        check(all(c.ask("*IDN?").startswith("pulsemeter,") for c in eight),
              "the eight are all served")
        for c in eight:
            c.close()
    finally:
        program.stop()


def unplugged(arguments):
    """A waiting MEAS:FREQ? when the counter is unplugged: the "no reading" value and -230
    at once; MEAS with no counter likewise; and a fresh reading once it is back."""
    program = started(arguments.sim, "--frequency", "1234.5", "--unplug-at", "8",
                      "--plug-at", "14")
    if program is None:
        return
    try:
        client = Client(program.port, timeout=WAIT_GUARD)
        check(near(client.ask("MEAS:FREQ?"), 1234.5, 0.01), "a reading before the loss")
        # Queries that wait until the loss comes.
        answer = ""
        while True:
            answer = client.ask("MEAS:FREQ?")
            if not near(answer, 1234.5, 0.01):
                break
        check(is_no_reading(answer), f"a waiting MEAS:FREQ? at the loss: {answer}")
        check(client.ask("SYST:ERR?").startswith("-230,"), "-230 with it")
        check(is_no_reading(client.ask("MEAS:FREQ?")) and
              client.ask("SYST:ERR?").startswith("-230,"),
              "MEAS:FREQ? with no counter: at once, -230")
        check(is_no_reading(client.ask("FETC?")), "FETC? with no counter")
        check(client.ask("*TST?") == "1", "*TST? fails with no counter")
        client.ask("*CLS;*OPC?")
        # Back at 14 s: asked until one waits and answers a number.
        answer = ""
        deadline = time.monotonic() + WAIT_GUARD
        while time.monotonic() < deadline:
            answer = client.ask("MEAS:FREQ?")
            if not is_no_reading(answer):
                break
            time.sleep(0.5)
        check(near(answer, 1234.5, 0.01), f"MEAS:FREQ? after the counter is back: {answer}")
        check(client.ask("*TST?") == "0", "*TST? passes again")
        client.close()
    finally:
        program.stop()


def input_stops(arguments):
    """A waiting READ? when the input stops: the "no reading" value and -230, within the
    limit; the others served meanwhile."""
    program = started(arguments.sim, "--frequency", "1234.5", "--stop-at", "8")
    if program is None:
        return
    try:
        client = Client(program.port, timeout=WAIT_GUARD)
        other = Client(program.port)
        check(near(client.ask("READ?"), 1234.5, 0.01), "a reading before the input stops")
        answer = ""
        while True:
            answer = client.ask("READ?")
            if not near(answer, 1234.5, 0.01):
                break
        check(is_no_reading(answer), f"a waiting READ? when the input stops: {answer}")
        check(client.ask("SYST:ERR?").startswith("-230,"), "-230 with it")
        check(is_no_reading(client.ask("READ?")), "READ? on a stopped input: at once")
        check(other.ask("*OPC?") == "1", "the other client served")
        client.close()
        other.close()
    finally:
        program.stop()


def commands_while_waiting(arguments):
    """*RST and the range commands from another client while a query waits: the waiting
    query answers a reading of the input, and the range is what was asked."""
    program = started(arguments.sim, "--frequency", "1234.5")
    if program is None:
        return
    try:
        waiting = Client(program.port, timeout=WAIT_GUARD)
        other = Client(program.port)
        check(near(waiting.ask("MEAS:FREQ?"), 1234.5, 0.01), "a first reading")
        for commands in (["FREQ:RANG:AUTO OFF"], ["FREQ:DIV 10"], ["*RST"],
                         ["FREQ:DIV 1000", "FREQ:RANG:AUTO ON", "*RST"],
                         ["CALC:AVER:CLE", "CONF:PER"]):
            waiting.send(b"MEAS:FREQ?\n")
            for command in commands:
                other.send(command.encode() + b"\n")
            check(other.ask("*OPC?") == "1", f"{commands} taken while a query waits")
            answer = waiting.line()
            # One tick of the counter's microseconds over the gate, at the divider in use
            # (10 periods: 0.15 Hz), and the last digit of the truth.
            check(near(answer, 1234.5, 1234.5 ** 2 / 10e6 + 0.1),
                  f"the waiting query after {commands}: {answer}")
            check(other.ask("SYST:ERR?") == '0,"No error"', "no error")
        # The same client: its later commands wait behind its query, then run.
        waiting.send(b"READ?\nFREQ:DIV 100\nFREQ:DIV?\n")
        first = waiting.line()
        check(near(first, 1.0 / 1234.5, 1e-7), f"READ? of the period configured: {first}")
        check(waiting.line() == "100", "the commands behind a waiting query run after it")
        check(waiting.ask("SYST:ERR?") == '0,"No error"', "no error")
        waiting.close()
        other.close()
    finally:
        program.stop()


def divider_values(arguments):
    """FREQ:DIV with values the keys reach, and with everything else."""
    program = started(arguments.sim, "--frequency", "1234.5")
    if program is None:
        return
    try:
        client = Client(program.port)
        accepted = [("4", 4), ("1E1", 10), ("100.0", 100), ("1e3", 1000), ("+10000", 10000),
                    ("100000", 100000), ("MIN", 4), ("MAX", 100000), ("maximum", 100000)]
        for value, divider in accepted:
            client.send(f"FREQ:DIV {value}\n".encode())
            shown = client.ask("FREQ:DIV?")
            error = client.ask("SYST:ERR?")
            check(shown == str(divider) and error == '0,"No error"',
                  f"FREQ:DIV {value}: {shown}, {error}")
        client.send(b"FREQ:DIV 100\n")
        refused = ["7", "0", "-10", "-4", "40", "99.9999", "100.5", "1000000", "1e9", "1e99",
                   "1e999", "-1e999", "9.9E37", "NaN", "INF", "-INF", "DEF", "4e-0", ""]
        for value in refused:
            client.send(f"FREQ:DIV {value}\n".encode())
            shown = client.ask("FREQ:DIV?")
            error = client.ask("SYST:ERR?")
            # "4e-0" is 4: taken. The rest: an error, the divider kept.
            if value == "4e-0":
                check(shown == "4" and error == '0,"No error"', f"FREQ:DIV 4e-0: {shown}")
                client.send(b"FREQ:DIV 100\n")
                continue
            check(shown == "100" and error.startswith("-") and
                  client.ask("SYST:ERR?") == '0,"No error"',
                  f"FREQ:DIV {value!r} refused: {error}, divider {shown}")
        check(client.ask("FREQ:RANG:AUTO?") == "0", "a fixed range after all that")
        client.close()
        check(program.alive(), "the program runs on")
    finally:
        program.stop()


def addresses(arguments):
    """The server on the IPv6 loopback and on every IPv4 interface."""
    program = started(arguments.sim, "--frequency", "1234.5", scpi="[::1]:0")
    if program is not None:
        try:
            check("[::1]:" in program.told, f"told as [::1]: {program.told.strip()}")
            client = Client(program.port, host="::1", family=socket.AF_INET6)
            check(client.ask("*OPC?") == "1", "served on [::1]")
            client.close()
            try:
                Client(program.port).close()
                check(False, "[::1] alone: not reachable on 127.0.0.1")
            except OSError:
                check(True, "[::1] alone: not reachable on 127.0.0.1")
        finally:
            program.stop()
    program = started(arguments.sim, "--frequency", "1234.5", scpi="0.0.0.0:0")
    if program is not None:
        try:
            check("0.0.0.0:" in program.told, f"told as 0.0.0.0: {program.told.strip()}")
            client = Client(program.port)
            check(client.ask("*OPC?") == "1", "served on 0.0.0.0 from 127.0.0.1")
            client.close()
        finally:
            program.stop()


def port_in_use(arguments):
    """A port another program listens on: a message, status 2, and no window drawn."""
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    port = holder.getsockname()[1]
    try:
        run = subprocess.run(
            [arguments.sim, "--headless", "--draw-log", "--run-for", "30", "--scpi",
             str(port)], stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=PATIENCE)
        check(run.returncode == 2, f"status {run.returncode}")
        check("another program listens on that port" in run.stderr and str(port) in run.stderr,
              f"the message: {run.stderr.strip()}")
        check(run.stdout == "", f"nothing drawn: {run.stdout[:80]!r}")
    finally:
        holder.close()


def reset_while_writing(arguments):
    """Clients that leave with a reset while the server still writes to them: a write then
    fails, and never raises SIGPIPE."""
    program = started(arguments.sim, "--frequency", "1234.5")
    if program is None:
        return
    try:
        for _ in range(50):
            s = socket.create_connection(("127.0.0.1", program.port), timeout=PATIENCE)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(b"*IDN?;*IDN?;*IDN?;*IDN?;*IDN?\n" * 400)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
            # An orderly close with answers on their way, too.
            s = socket.create_connection(("127.0.0.1", program.port), timeout=PATIENCE)
            try:
                s.sendall(b"*IDN?\n" * 2000)
                s.shutdown(socket.SHUT_RD)
            except OSError:
                pass  # already dropped by the server for not reading: as good
            s.close()
        time.sleep(1)
        check(program.alive(), "the program runs on after clients reset mid-answer")
        client = Client(program.port)
        check(client.ask("*OPC?") == "1", "and serves")
        client.close()
    finally:
        code = program.stop()
        check(code == 0, f"it ends with status 0 (not a signal): {code}")


SCENARIOS = {
    "stops_reading": stops_reading,
    "connect_loop": connect_loop,
    "half_line": half_line,
    "nine_clients": nine_clients,
    "unplugged": unplugged,
    "input_stops": input_stops,
    "commands_while_waiting": commands_while_waiting,
    "divider_values": divider_values,
    "addresses": addresses,
    "port_in_use": port_in_use,
    "reset_while_writing": reset_while_writing,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sim")
    parser.add_argument("scenarios", nargs="*", default=[])
    parser.add_argument("--loop-seconds", type=float, default=5.0)
    parser.add_argument("--silent-seconds", type=float, default=5.0)
    arguments = parser.parse_args()
    unknown = [name for name in arguments.scenarios if name not in SCENARIOS]
    if unknown:
        parser.error(f"no scenario {unknown[0]!r}; there are: {', '.join(SCENARIOS)}")
    for name in arguments.scenarios or list(SCENARIOS):
        print(f"== {name}", flush=True)
        SCENARIOS[name](arguments)
    if FAILURES:
        print(f"{len(FAILURES)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
