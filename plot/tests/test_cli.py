"""The command: picture files of each format and size, warnings, and bad inputs."""

import os
import stat
import struct
import subprocess
import threading
import time
import xml.etree.ElementTree as ElementTree

import pytest
from matplotlib import image

from conftest import LEAD_RESULT, PLOT, SUMMARY_HEADER, SURFACE_HEADER, surface_rows, valley_csv
from nucdef_plot import cli, files


def run(capsys, *argv):
    status = cli.main([str(a) for a in argv])
    captured = capsys.readouterr()
    return status, captured.err


def png_size(path):
    with open(path, "rb") as stream:
        head = stream.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR"
    return struct.unpack(">II", head[16:24])


@pytest.mark.parametrize("extension", ["png", "svg", "pdf"])
def test_each_format_is_readable_of_the_requested_size_and_reproducible(tmp_path, capsys, extension):
    first, second = tmp_path / f"a.{extension}", tmp_path / f"b.{extension}"
    for path in (first, second):
        assert run(capsys, "curve", LEAD_RESULT, "-o", path, "--size", "3x2", "--dpi", "50") == (0, "")
    assert first.read_bytes() == second.read_bytes()
    if extension == "png":
        assert png_size(first) == (150, 100)
        assert image.imread(first).shape[:2] == (100, 150)
    elif extension == "svg":
        root = ElementTree.parse(first).getroot()
        assert (root.get("width"), root.get("height")) == ("216pt", "144pt")
    else:
        data = first.read_bytes()
        assert data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")
        assert b"/MediaBox [ 0 0 216 144 ]" in data
    assert sorted(os.listdir(tmp_path)) == [f"a.{extension}", f"b.{extension}"]


def test_pictures_replace_an_old_one_and_warn_about_asterisks(tmp_path, capsys, write):
    lines = open(LEAD_RESULT).read().splitlines(keepends=True)
    lines[8] = lines[8][:19] + "*" * 12 + lines[8][31:]
    result = write("RESULT.DAT", "".join(lines))
    out = tmp_path / "RESULT.png"
    out.write_bytes(b"old")
    status, err = run(capsys, "curve", result, "-o", out)
    assert status == 0 and out.read_bytes() != b"old"
    assert err == f"nucdef-plot: warning: {result}: line 9: Ec did not fit its field (asterisks); " \
                  "that point of Ec is left out\n"


def test_surface_and_chart_commands(tmp_path, capsys, write):
    surface = write("u.csv", valley_csv())
    summary = write("sum.csv", SUMMARY_HEADER + "\n238,92,-1800,0.2,0,0,0,0,-1800,0.6,0,0.05,0,0,-1793.6,6.4\n")
    assert run(capsys, "surface", surface, "--summary", summary, "-o", tmp_path / "s.svg") == (0, "")
    assert run(capsys, "chart", summary, "--value", "E_gs", "-o", tmp_path / "c.pdf") == (0, "")
    chart = write("chart.csv", "A,Z,N,gs_beta2_Q,E_gs,mass_excess,mass_excess_difference,S_2n,bound\n"
                               "100,50,50,0.1,-820,-56.9,-0.4,,yes\n102,50,52,0.2,-836,-58.7,0.8,16,yes\n")
    assert run(capsys, "chart", chart, "--value", "residual", "-o", tmp_path / "r.png") == (0, "")


TWO_NUCLEI = SURFACE_HEADER + "\n" + "\n".join(
    surface_rows(238, 92, [(0.0, 0, b4, 0, 0) for b4 in (0.0, 0.1)] + [(0.1, 0, b4, 0, 0) for b4 in (0.0, 0.1)], lambda *b: 1.0)
    + surface_rows(240, 94, [(0.0, 0, 0.0, 0, 0)], lambda *b: 2.0)) + "\n"
RESULT_HEADER = "".join(open(LEAD_RESULT).readlines()[:6])
SUMMARY = SUMMARY_HEADER + "\n208,82,-1600,0,0,0,0,0,-1600,,,,,,,\n"

# (name, files to write, command line with {name} for their paths, what the error line says)
BAD_INPUTS = [
    ("missing file", {}, "curve {dir}/nothing.DAT", "nothing.DAT: no such file"),
    ("empty file", {"e.DAT": ""}, "curve {e.DAT}", "e.DAT: is empty"),
    ("directory", {}, "curve {dir}", ": is a directory"),
    ("neither kind", {"x.txt": "hello, world\n1,2\n"}, "curve {x.txt}", "x.txt: is neither a RESULT.DAT"),
    ("binary", {"b.DAT": "\udcff\udcfe\n"}, "curve {b.DAT}", "b.DAT: is neither a RESULT.DAT"),
    ("header only", {"h.DAT": RESULT_HEADER}, "curve {h.DAT}", "h.DAT: holds the header but no rows"),
    ("short header", {"h.DAT": RESULT_HEADER.split("\n", 1)[0] + "\n"}, "curve {h.DAT}", "ends within its 6 header lines"),
    ("bad row", {"r.DAT": RESULT_HEADER + "   -0.5000   0.0969    811.6699\n"}, "curve {r.DAT}", "r.DAT: line 7: not a report row"),
    ("bad number", {"r.DAT": RESULT_HEADER + "   -0.5000   0.0969    811.6x99    811.7114  -1626.6974      0.0415\n"},
     "curve {r.DAT}", "r.DAT: line 7: Ec is '811.6x99', not a number"),
    ("no spherical row", {"r.DAT": RESULT_HEADER + "   -0.5000   0.0969    811.6699    811.7114  -1626.6974      0.0415\n"},
     "curve {r.DAT}", "r.DAT: no row at Beta2 = 0"),
    ("missing column", {"s.csv": "A,Z,beta2,beta3,beta4,beta6,E,E_def\n238,92,0,0,0,0,1,0\n"}, "curve {s.csv}", "s.csv: no column beta5"),
    ("not a number", {"s.csv": SURFACE_HEADER + "\n238,92,0.1,0,0,0,0,x,1,2,3,table\n"}, "curve {s.csv}", "s.csv: line 2: E is 'x', not a number"),
    ("ragged row", {"s.csv": SURFACE_HEADER + "\n238,92,0.1,0,0,0,0\n" + SURFACE_HEADER + "\n"}, "curve {s.csv}",
     "s.csv: line 2: 7 fields, the header names 12"),
    ("repeated point", {"s.csv": TWO_NUCLEI + TWO_NUCLEI.split("\n")[1] + "\n"}, "curve {s.csv}", "s.csv: line 7: the same nucleus and deformation as line 2"),
    ("summary to curve", {"m.csv": SUMMARY}, "curve {m.csv}", "m.csv: is a nucdef-surface summary CSV; this needs"),
    ("several nuclei", {"s.csv": TWO_NUCLEI}, "surface {s.csv}", "s.csv: holds 2 nuclei (238:92, 240:94); choose one with --nucleus"),
    ("nucleus not in file", {"s.csv": TWO_NUCLEI}, "surface {s.csv} --nucleus 208Pb", "s.csv: no rows of ²⁰⁸Pb (208:82)"),
    ("not a surface", {"s.csv": TWO_NUCLEI}, "surface {s.csv} --nucleus 240:94", "s.csv: ²⁴⁰Pu is a single point, not a surface"),
    ("nucleus not in summary", {"s.csv": TWO_NUCLEI, "m.csv": SUMMARY}, "surface {s.csv} --nucleus U238 --summary {m.csv}",
     "m.csv: no row of ²³⁸U (238:92)"),
    ("contours below the surface", {"u.csv": valley_csv()}, "surface {u.csv} --max -1", "--max: -1 MeV is not above the lowest"),
    ("unknown value", {"m.csv": SUMMARY}, "chart {m.csv} --value fission", "m.csv: no column 'fission' for --value"),
    ("picture format", {}, f"curve {LEAD_RESULT} -o {{dir}}/x.jpg", "x.jpg: unknown picture format"),
    ("picture directory missing", {}, f"curve {LEAD_RESULT} -o {{dir}}/no/x.png", "x.png: cannot be written (No such file"),
    # Inputs that would take memory or time without end, and absurd numbers.
    ("a device", {}, "curve /dev/zero", "/dev/zero: is not a regular file (a character device)"),
    ("a FIFO", {}, "curve {dir}/fifo", "fifo: is not a regular file (a FIFO)"),
    ("huge energy", {"s.csv": SURFACE_HEADER + "\n238,92,0.1,0,0,0,0,1e308,1e308,2,3,table\n"}, "curve {s.csv}",
     "s.csv: line 2: E is 1e308, beyond ±1e+12"),
    ("huge negative E_def", {"s.csv": SURFACE_HEADER + "\n238,92,0.1,0,0,0,0,-1,-1e308,2,3,table\n"}, "curve {s.csv}",
     "s.csv: line 2: E_def is -1e308, beyond ±1e+12"),
    ("huge beta", {"s.csv": SURFACE_HEADER + "\n238,92,1e300,0,0,0,0,1,1,2,3,table\n"}, "curve {s.csv}",
     "s.csv: line 2: beta2 is 1e300, beyond ±10"),
    ("huge A", {"s.csv": SURFACE_HEADER + "\n1e300,92,0.1,0,0,0,0,1,1,2,3,table\n"}, "curve {s.csv}",
     "s.csv: line 2: A is 1e300, beyond ±1e+12"),
    ("chart too wide", {"m.csv": SUMMARY + "9999,9000,-1,0,0,0,0,0,-1,,,,,,,\n"}, "chart {m.csv} --value E_gs",
     "m.csv: its nuclei span N = 126 … 999 and Z = 82 … 9000, more than the 1000000 squares"),
    ("long line", {"s.csv": SURFACE_HEADER + "\n" + "7" * 70000 + "\n"}, "curve {s.csv}", "s.csv: line 2: longer than 65536 bytes"),
    ("escape in a name", {"\x1b[2J.csv": SURFACE_HEADER + "\n"}, "curve {\x1b[2J.csv}", "\\x1B[2J.csv: has a header but no rows"),
    ("picture is an input", {"x.svg": valley_csv()}, "surface {x.svg} -o {x.svg}", "x.svg: is the same file as the input"),
    ("picture to a FIFO nobody reads", {}, f"curve {LEAD_RESULT} -o {{dir}}/fifo.png",
     "fifo.png: cannot be written (a FIFO that no process reads)"),
]


@pytest.mark.parametrize("name, files, command, message", BAD_INPUTS, ids=[case[0] for case in BAD_INPUTS])
def test_bad_input_is_one_line_exit_2_and_no_picture(tmp_path, capsys, name, files, command, message):
    paths = {"dir": str(tmp_path)}
    for fifo in ("fifo", "fifo.png"):
        os.mkfifo(tmp_path / fifo)
    for file_name, text in files.items():
        path = tmp_path / file_name
        path.write_bytes(text.encode("utf-8", "surrogateescape"))
        paths[file_name] = str(path)
    for key, path in paths.items():
        command = command.replace("{" + key + "}", path)
    argv = command.split()
    if "-o" not in argv:
        argv += ["-o", str(tmp_path / "picture.png")]
    status, err = run(capsys, *argv)
    assert status == 2
    assert err.count("\n") == 1 and err.startswith("nucdef-plot: ") and message in err, err
    assert "\x1b" not in err
    assert sorted(os.listdir(tmp_path)) == sorted(list(files) + ["fifo", "fifo.png"])


def test_the_executable_runs_with_debians_python(tmp_path):
    program = os.path.join(PLOT, "nucdef-plot")
    with open(program) as stream:
        assert stream.readline() == "#!/usr/bin/python3\n"
    done = subprocess.run([program, "curve", LEAD_RESULT, "-o", tmp_path / "r.png"],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stderr) == (0, "")
    assert png_size(tmp_path / "r.png") == (640, 720)
    usage = subprocess.run([program, "--help"], capture_output=True, text=True)
    assert usage.returncode == 0 and "surface" in usage.stdout and "chart" in usage.stdout


def test_too_many_rows_are_refused_with_the_limit(tmp_path, capsys, write, monkeypatch):
    monkeypatch.setattr(files, "MAX_ROWS", 10)
    text = SURFACE_HEADER + "\n" + "\n".join(surface_rows(238, 92, [(0.1 * k, 0, 0, 0, 0) for k in range(11)],
                                                          lambda *b: 1.0)) + "\n"
    status, err = run(capsys, "curve", write("s.csv", text), "-o", tmp_path / "c.png")
    assert status == 2 and err.endswith("s.csv: has more than 10 rows, the most nucdef-plot reads\n"), err
    assert not (tmp_path / "c.png").exists()


def test_pictures_through_links_into_devices_and_fifos(tmp_path, capsys):
    """A link is followed and stays; a device or a FIFO that a process reads gets the picture
    straight through and stays what it is; a copy a killed run left is removed."""
    (tmp_path / "pictures").mkdir()
    os.symlink("pictures/lead.svg", tmp_path / "link.svg")
    (tmp_path / "pictures" / ".lead.svg.tmp-a1B2c3").write_bytes(b"half a picture")
    assert run(capsys, "curve", LEAD_RESULT, "-o", tmp_path / "link.svg") == (0, "")
    assert os.path.islink(tmp_path / "link.svg")
    assert os.listdir(tmp_path / "pictures") == ["lead.svg"]
    assert (tmp_path / "pictures" / "lead.svg").read_bytes().startswith(b"<?xml")

    os.symlink("/dev/null", tmp_path / "null.png")
    assert run(capsys, "curve", LEAD_RESULT, "-o", tmp_path / "null.png") == (0, "")
    assert os.readlink(tmp_path / "null.png") == "/dev/null" and stat.S_ISCHR(os.stat("/dev/null").st_mode)

    os.mkfifo(tmp_path / "fifo.svg")
    reader = os.open(tmp_path / "fifo.svg", os.O_RDONLY | os.O_NONBLOCK)
    received = []
    thread = threading.Thread(target=lambda: received.append(_drain(reader)))
    thread.start()
    status = run(capsys, "curve", LEAD_RESULT, "-o", tmp_path / "fifo.svg")
    thread.join()
    assert status == (0, "") and received[0].startswith(b"<?xml")
    assert stat.S_ISFIFO(os.stat(tmp_path / "fifo.svg").st_mode)


def _drain(descriptor):
    """What a writer sends to the FIFO descriptor, read without blocking until it closes."""
    chunks = []
    while True:
        try:
            chunk = os.read(descriptor, 65536)
        except BlockingIOError:
            time.sleep(0.01)
            continue
        if not chunk:
            if chunks:
                break
            time.sleep(0.01)  # no writer yet
            continue
        chunks.append(chunk)
    os.close(descriptor)
    return b"".join(chunks)
