#!/usr/bin/env python3
"""The remote interface's costs, measured on pulsemeter-sim (headless, real clock) on
the loopback:

1. Round trip of *IDN? and of FETC?: median and 99th percentile over 10000 queries,
   one after another on one connection (plain sockets: the server's time plus the
   loopback's, without VISA's own overhead).
2. The 50 ms tick's lateness: the intervals between the count line's draws (one per
   evaluation, every second tick) from the draw log, without clients and with 8 clients
   sending *IDN? as fast as they can; the lateness is each interval beyond 100 ms.
3. Steady CPU: the process's user and system time over a stretch, the server listening
   with no client against the program without --scpi.

    bench/remote_server.py PULSEMETER_SIM [--queries N] [--seconds S]

Prints a table; not part of the test command (timings are never asserted).
"""

import argparse
import os
import socket
import statistics
import subprocess
import tempfile
import threading
import time

COUNT_LINE = '(10,5) "'


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start(program, scpi, draw_log=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    command = ["stdbuf", "-oL", program, "--headless", "--frequency", "12345.6"]
    port = None
    if draw_log is not None:
        command.append("--draw-log")
    if scpi:
        port = free_port()
        command += ["--scpi", f"127.0.0.1:{port}"]
    out = open(draw_log, "wb") if draw_log else subprocess.DEVNULL
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.DEVNULL)
    if port is not None:
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
    return process, port


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Line:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def query(self, text):
        self.socket.sendall(text.encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise ConnectionError("the server closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def round_trips(program, queries):
    process, port = start(program, scpi=True)
    try:
        line = Line(port)
        line.query("FETC?")
        results = {}
        for command in ("*IDN?", "FETC?"):
            times = []
            for _ in range(queries):
                begun = time.perf_counter_ns()
                line.query(command)
                times.append((time.perf_counter_ns() - begun) / 1000.0)
            results[command] = (statistics.median(times), percentile(times, 0.99))
        return results
    finally:
        stop(process)


def draw_intervals(path):
    times = []
    with open(path, encoding="utf-8", errors="replace") as drawn:
        for text in drawn:
            if COUNT_LINE in text:
                times.append(float(text.split(" ", 1)[0]))
    return [b - a for a, b in zip(times, times[1:])]


def tick_lateness(program, seconds, clients):
    work = tempfile.mkdtemp(prefix="pulsemeter-bench-")
    path = os.path.join(work, "draw.log")
    process, port = start(program, scpi=True, draw_log=path)
    stopping = threading.Event()

    def flood():
        try:
            line = Line(port)
            while not stopping.is_set():
                line.query("*IDN?")
        except OSError:
            pass

    threads = [threading.Thread(target=flood) for _ in range(clients)]
    for thread in threads:
        thread.start()
    time.sleep(seconds)
    stopping.set()
    for thread in threads:
        thread.join()
    stop(process)
    # The first seconds are the counter's search and ranging.
    intervals = draw_intervals(path)[20:]
    late = [max(0.0, i - 100.0) for i in intervals]
    return len(intervals), statistics.median(late) if late else 0, \
        percentile(late, 0.99) if late else 0, max(late) if late else 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def steady_cpu(program, seconds, scpi):
    process, _port = start(program, scpi=scpi)
    time.sleep(3)
    before = cpu_seconds(process.pid)
    time.sleep(seconds)
    used = cpu_seconds(process.pid) - before
    stop(process)
    return used / seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--queries", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=20.0)
    arguments = parser.parse_args()

    print(f"round trip over {arguments.queries} queries (µs): median, 99th percentile")
    for command, (median, p99) in round_trips(arguments.program, arguments.queries).items():
        print(f"  {command:6} {median:9.1f} {p99:9.1f}")
    print(f"tick lateness over {arguments.seconds:g} s (ms beyond 100 ms between "
          "evaluations): count, median, 99th percentile, maximum")
    for clients in (0, 8):
        count, median, p99, worst = tick_lateness(arguments.program, arguments.seconds, clients)
        print(f"  {clients} clients {count:5d} {median:7.2f} {p99:7.2f} {worst:7.2f}")
    print(f"steady CPU over {arguments.seconds:g} s (fraction of one core)")
    without = steady_cpu(arguments.program, arguments.seconds, scpi=False)
    listening = steady_cpu(arguments.program, arguments.seconds, scpi=True)
    ratio = listening / without if without > 0 else float("nan")
    print(f"  without --scpi {without:.4f}  listening, idle {listening:.4f}  ratio {ratio:.2f}")


if __name__ == "__main__":
    main()
