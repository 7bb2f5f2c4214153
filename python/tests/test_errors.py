"""Bad arguments and bad files raise the documented exceptions with the tools' messages,
and an interrupt stops a computation between points."""

import _thread
import os
import re
import signal
import threading
import time

import pytest

import nucdef


def parameter_file(path, records):
    path.write_text(" one\n two\n three\n four\n" + "".join(r + "\n" for r in records))
    return path


LEAD = "   208.    82.   126.   0.3685   6.8356   0.4611   6.9086   0.0   0.0   0.0"


def test_bad_arguments_and_files(tmp_path):
    good = parameter_file(tmp_path / "good.SKM", [LEAD])
    thin = parameter_file(tmp_path / "thin.SKM", [LEAD.replace("0.3685", "0.0100")])
    broken = parameter_file(tmp_path / "broken.SKM", [LEAD.replace("6.8356", "6.8x56")])
    fifo = tmp_path / "fifo.SKM"
    os.mkfifo(fifo)
    cases = [
        (lambda: nucdef.scan(208.5, 82, good), ValueError, "A must be a whole number, found 208.5"),
        (lambda: nucdef.scan("208", 82, good), ValueError, "A must be a whole number, found '208'"),
        (lambda: nucdef.scan(208, 82, good, jobs=0), ValueError,
         "jobs: expected a whole number from 1 to 1024, found 0"),
        (lambda: nucdef.scan(209, 82, good), ValueError,
         f"{good} has no record of A = 209, Z = 82; nucdef.fit(209, 82) derives"),
        (lambda: nucdef.scan(208, 82, thin), ValueError,
         f"{thin}, line 5: expected a_p from 0.1 to 2 fm in the record of A = 208, Z = 82, found 0.01"),
        (lambda: nucdef.scan(208, 82, broken), ValueError, f"{broken}, line 5: expected a record of 10 numbers"),
        (lambda: nucdef.scan(208, 82, 3.5), ValueError, "params must be a file name"),
        (lambda: nucdef.scan(208, 82, nucdef.fit(16, 8)), ValueError,
         "params: the record is of A = 16, Z = 8, not of A = 208, Z = 82"),
        (lambda: nucdef.scan(208, 82, tmp_path / "missing.SKM"), FileNotFoundError,
         f"cannot open {tmp_path}/missing.SKM: No such file or directory"),
        (lambda: nucdef.scan(208, 82, tmp_path), IsADirectoryError, f"cannot read {tmp_path}: it is a directory"),
        (lambda: nucdef.scan(208, 82, fifo), OSError, f"cannot read {fifo}: not a regular file (a FIFO)"),
        (lambda: nucdef.read_params(broken), ValueError, f"{broken}, line 5: expected a record of 10 numbers"),
        (lambda: nucdef.read_params(tmp_path), IsADirectoryError, f"cannot read {tmp_path}: it is a directory"),
        (lambda: nucdef.fit(1, 1), ValueError, "A must be a whole number from 2 to 400, found 1"),
        (lambda: nucdef.fit(208, 208), ValueError, "Z must be a whole number from 1 to A - 1 = 207, found 208"),
        (lambda: nucdef.fit(208, 0.5), ValueError, "Z must be a whole number from 1 to A - 1 = 207, found 0.5"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind, match=re.escape(message)) as caught:
            call()
        assert type(caught.value) is kind, (message, caught.value)
    # The errno of the system's reason comes with the OSError.
    with pytest.raises(FileNotFoundError) as caught:
        nucdef.scan(208, 82, tmp_path / "missing.SKM")
    assert caught.value.errno == 2


def test_sizes_counts_and_files_within_bounds(tmp_path):
    """A grid whose point count does not fit 64 bits, a thread count no machine has, a report
    that is a device, a FIFO or far too large: refused at once with the limit, never a crash,
    a hang or memory without bound; input quoted in a message shows no terminal escapes."""
    axis = (0, 0.65535, 0.00001)  # 65536 values: four such axes are 2^64 points
    fifo = tmp_path / "RESULT.DAT"
    os.mkfifo(fifo)
    large = tmp_path / "large.DAT"
    large.write_bytes(b" A, Z=" + b" " * (2 << 20) + b"\n")
    cases = [
        (lambda: nucdef.surface("238U", beta2=axis, beta3=axis, beta4=axis, beta5=axis, force=True), ValueError,
         "18446744073709551616 points (1 nuclei x 18446744073709551616 grid points): more than 1e+08"),
        (lambda: nucdef.summary("238U", beta2=axis, beta3=axis, beta4=axis, beta5=axis, force=True), ValueError,
         "more than 1e+08"),
        (lambda: nucdef.surface("238U", jobs=10**6), ValueError, "jobs: expected a whole number from 1 to 1024, found 1000000"),
        (lambda: nucdef.scan(208, 82, jobs=10**6), ValueError, "jobs: expected a whole number from 1 to 1024"),
        (lambda: nucdef.read_result("/dev/zero"), OSError, "/dev/zero: not a regular file"),
        (lambda: nucdef.read_result(fifo), OSError, f"{fifo}: not a regular file"),
        (lambda: nucdef.read_result(tmp_path), IsADirectoryError, "Is a directory, not a RESULT.DAT"),
        (lambda: nucdef.read_result(large), ValueError, f"{large}: larger than 1048576 bytes"),
        (lambda: nucdef.surface("\x1b[31mU238"), ValueError, "nuclei[0] '\\x1B[31mU238'"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind, match=re.escape(message)) as caught:
            call()
        assert "\x1b" not in str(caught.value)


def os_threads():
    return len(os.listdir("/proc/self/task"))


def interrupted(call, interrupt, after):
    """Runs call() and interrupts it `after` seconds in; the seconds from the interrupt
    until KeyboardInterrupt reached the caller."""
    sent = []

    def fire():
        sent.append(time.monotonic())
        interrupt()

    timer = threading.Timer(after, fire)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
        return time.monotonic() - sent[0]
    finally:
        timer.cancel()
        timer.join()


@pytest.mark.parametrize("interrupt", [_thread.interrupt_main, lambda: os.kill(os.getpid(), signal.SIGINT)],
                         ids=["interrupt_main", "SIGINT"])
def test_interrupt_stops_a_scan_between_rows(interrupt, lead208_files):
    params, _ = lead208_files
    before = os_threads()
    start = time.monotonic()
    nucdef.scan(208, 82, params, jobs=1)
    whole = time.monotonic() - start
    # The interrupt comes a fifth of the way in; the row under way is finished.
    delay = interrupted(lambda: nucdef.scan(208, 82, params, jobs=2), interrupt, whole / 5)
    assert delay < whole / 2
    assert os_threads() == before
    # Nothing is left behind: the next scan runs and gives the same bits.
    assert nucdef.scan(208, 82, params)["Ec"].tobytes() == nucdef.scan(208, 82, params, jobs=1)["Ec"].tobytes()


def test_interrupt_stops_a_surface_between_points(shipped_params):
    before = os_threads()
    # 2 nuclei x 601 x 21 points: half a minute or more on two cores; the interrupt comes
    # after a second, while points are computed, and is honoured after the points under way.
    delay = interrupted(lambda: nucdef.surface(["238U", "208Pb"], beta2=(0, 0.6, 0.001), beta4=(0, 0.2, 0.01),
                                               params=shipped_params, jobs=2),
                        lambda: os.kill(os.getpid(), signal.SIGINT), 1.0)
    assert delay < 5.0
    assert os_threads() == before
    small = nucdef.surface("238U", beta2=[0, 0.3], params=shipped_params, jobs=2)
    assert small["E"].tobytes() == nucdef.surface("238U", beta2=[0, 0.3], params=shipped_params, jobs=1)["E"].tobytes()
