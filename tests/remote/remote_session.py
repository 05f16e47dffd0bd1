"""What a lab's script does with the counter, through PyVISA as the lab has it: the
checks of the remote interface that run_remote.py runs against each program.

    session(port, truth_hz, draw_log=None) -> list of failures (empty: all passed)

The resource is TCPIP::127.0.0.1::PORT::SOCKET with "\\n" as the read termination, as a
script opens any bench instrument that speaks SCPI-RAW. `truth_hz` is the simulated
input's frequency; `draw_log`, when given, is a function that returns the program's draw
log so far (pulsemeter-sim --draw-log), where the range commands must show.
"""

import re

import pyvisa

# No reading at all comes as SCPI's "not a number" value, 9.91E+37.
NO_READING = 9.91e37
NR3 = re.compile(r"^[+-]\d\.\d{14}E[+-]\d{2}$")
# The readout's divider line and range label, as drawn.
DIVIDER_LINE = re.compile(r'\(10,55\) "分周値 (\d+) *"')
MODE_LINE = re.compile(r'\(10,285\) "(自動|固定) *"')


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            self.failures.append(what)
        return condition


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def frequency_tolerance(truth_hz, divider):
    """±1 tick of the counter's microsecond count over `divider` periods, plus a unit
    of the truth's last digit as it was given (one decimal)."""
    period_count = divider * 1e6 / truth_hz
    return truth_hz / period_count + 0.1


def session(port, truth_hz, draw_log=None, timeout_ms=120000):
    checks = Checks()
    manager = pyvisa.ResourceManager("@py")
    instrument = manager.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
    instrument.read_termination = "\n"
    instrument.write_termination = "\n"
    # A waiting query is answered within the server's own limit (100 s); this is only
    # the guard against a server that never answers.
    instrument.timeout = timeout_ms
    query = instrument.query
    try:
        run(checks, query, instrument.write, truth_hz, draw_log)
    finally:
        instrument.close()
        manager.close()
    return checks.failures


def run(checks, query, write, truth_hz, draw_log):
    check = checks.check

    idn = query("*IDN?")
    fields = idn.split(",")
    check(len(fields) == 4 and "pulsemeter" in idn.lower(),
          f"*IDN? names the program, the counter and the version: {idn!r}")

    check(query("SYST:ERR?") == '0,"No error"', "the error queue starts empty")

    # A fresh reading: from a gate that began after the query.
    answer = query("MEAS:FREQ?")
    frequency = number(answer)
    check(answer is not None and NR3.match(answer) is not None,
          f"MEAS:FREQ? answers in NR3: {answer!r}")
    divider = number(query("FREQ:DIV?"))
    tolerance = frequency_tolerance(truth_hz, divider or 1)
    check(frequency is not None and abs(frequency - truth_hz) <= tolerance,
          f"MEAS:FREQ? {frequency} is {truth_hz} Hz within {tolerance:.4g} Hz "
          f"(divider {divider})")

    write("CONF:PER")
    check("PER" in query("CONF?").upper(), "CONF:PER makes the function the period")
    period = number(query("READ?"))
    period_tolerance = tolerance / truth_hz**2
    check(period is not None and abs(period - 1 / truth_hz) <= period_tolerance,
          f"READ? after CONF:PER: {period} s is 1/{truth_hz} Hz")
    fetched = number(query("FETC?"))
    check(fetched is not None and abs(fetched - 1 / truth_hz) <= period_tolerance,
          f"FETC? answers the latest period at once: {fetched}")
    write("CONF:FREQ")
    fetched = number(query("FETC?"))
    check(fetched is not None and abs(fetched - truth_hz) <= tolerance,
          f"FETC? after CONF:FREQ answers the frequency: {fetched}")

    # A header the instrument does not know: no answer, an error in the queue.
    write("FOO:BAR?")
    error = query("SYST:ERR?")
    check(error.startswith("-113,"), f"an unknown header queues -113: {error!r}")
    check(query("SYST:ERR?") == '0,"No error"', "the queue is empty after the error is read")

    # Several commands on a line, long forms in lower case.
    joined = query("*CLS;*IDN?")
    check(joined == idn, f"commands joined with ';': {joined!r}")
    check(query("sense:frequency:range:auto?") in ("1", "ON"),
          "the range is automatic at first (long form, lower case)")

    # The range commands, as the keys would: fixed, a divider, automatic again.
    write("FREQ:RANG:AUTO OFF")
    check(query("FREQ:RANG:AUTO?") in ("0", "OFF"), "FREQ:RANG:AUTO OFF fixes the range")
    write("FREQ:DIV 100")
    check(number(query("FREQ:DIV?")) == 100, "FREQ:DIV 100 sets the divider")
    write("FREQ:DIV 7")
    check(query("SYST:ERR?").startswith("-224,"), "a divider the keys do not reach is -224")
    # A reading at the new divider, so that the cycle has drawn it.
    query("READ?")
    write("FREQ:RANG:AUTO ON")
    check(query("FREQ:RANG:AUTO?") in ("1", "ON"), "FREQ:RANG:AUTO ON")
    query("READ?")
    if draw_log is not None:
        drawn = draw_log()
        modes = [m.group(1) for m in MODE_LINE.finditer(drawn)]
        fixed_at = next((i for i, m in enumerate(modes) if m == "固定"), None)
        check(fixed_at is not None and "自動" in modes[fixed_at:],
              "the draw log shows the range fixed, then automatic again")
        check("100" in [m.group(1) for m in DIVIDER_LINE.finditer(drawn)],
              "the draw log shows the divider 100")

    # The statistics of the gates since they were cleared.
    write("CALC:AVER:CLE")
    for _ in range(3):
        query("READ?")
    count = number(query("CALC:AVER:COUN:CURR?"))
    check(count is not None and count >= 2, f"CALC:AVER:COUN:CURR? counts the gates: {count}")
    figures = [number(f) for f in query("CALC:AVER:ALL?").split(",")]
    check(len(figures) == 4 and None not in figures, f"CALC:AVER:ALL? has four figures: {figures}")
    if len(figures) == 4 and None not in figures:
        mean, deviation, low, high = figures
        check(abs(mean - truth_hz) <= tolerance and low <= mean <= high and deviation >= 0,
              f"mean {mean}, deviation {deviation}, minimum {low}, maximum {high}")
    peak = number(query("CALC:AVER:PTP?"))
    check(peak is not None and peak >= 0, f"CALC:AVER:PTP? {peak}")
    adev = number(query("CALC:AVER:ADEV?"))
    check(adev is not None and (adev >= 0 or adev == NO_READING), f"CALC:AVER:ADEV? {adev}")

    write("*RST")
    check(query("FREQ:RANG:AUTO?") in ("1", "ON"), "*RST restores the automatic range")
    check(query("*OPC?") == "1", "*OPC? answers 1")
    check(query("SYST:ERR?") == '0,"No error"', "no error left at the end")
