"""Readers of the files that nucdef-plot draws.

Four kinds of file, told apart by their first lines:
  RESULT.DAT   the report of ``nucdef``: six header lines (the first is ' A, Z=' with A and Z),
               then one fixed-format row per deformation: a blank, Beta2 and Omega in 9
               characters, Ec, Ecoul, Esky+Ec and Ecoul-Ec in 12, a field of asterisks for a
               value that did not fit;
  surface CSV  of ``nucdef-surface``: a header line naming the columns (A, Z, beta2 … beta6, E,
               E_def first, then others), one row per nucleus and grid point;
  summary CSV  of ``nucdef-surface --summary``: A, Z, E_sph, gs_beta2 … gs_beta6, E_gs,
               saddle_beta2 … saddle_beta6, E_saddle, barrier, one row per nucleus; the saddle
               fields are empty when the grid holds no saddle;
  path CSV     of ``nucdef-surface --path`` and ``nucdef-search --path``: A, Z, step, kind,
               beta2 … beta6, beta2_Q, E, E_above_gs, feature, one row per point of a
               nucleus's fission path, in order from its ground state;
  chart CSV    of ``nucdef-chart``: A, Z, N, the ground state's columns, mass_excess,
               mass_excess_measured, mass_excess_difference, S_n, S_2n, S_p, S_2p, Q_alpha,
               Q_beta_minus, bound, reach, one row per nucleus; a value is empty where the
               nucleus has no measured mass or a neighbour it needs is not in the chart.
CSV files may start with '#' comment lines and may carry more columns than these.

Every fault of an input raises BadInput(path, problem); what a reader passes over (a value
printed as asterisks, a torn last line of a run still being written) it reports in the
``warnings`` list of what it returns, for the caller to show.  Nothing here writes anything.

Bounds, so that no input can take unbounded memory or time or reach the drawing as an absurd
number: only regular files are read (a FIFO or a device is refused without being waited on);
a RESULT.DAT of more than MAX_RESULT_BYTES, a line of more than MAX_LINE bytes, a surface or
path CSV of more than MAX_ROWS rows and a summary of more than MAX_SUMMARY_ROWS are refused
with the limit in the message; a CSV is read a line at a time, keeping the numbers it draws only;
energies beyond ±ENERGY_LIMIT MeV, β's beyond ±BETA_LIMIT and A, Z outside 0 … MAX_NUCLEON
and a path's step outside 0 … MAX_ROWS are refused (nucdef-surface and nucdef-search never
write them).
"""

import array
import csv
import math
import os
import stat
from dataclasses import dataclass, field

import numpy as np

from .nuclides import nuclide_label

BETA_COLUMNS = ("beta2", "beta3", "beta4", "beta5", "beta6")
SURFACE_COLUMNS = ("A", "Z") + BETA_COLUMNS + ("E", "E_def")
GS_COLUMNS = tuple("gs_" + b for b in BETA_COLUMNS)
SADDLE_COLUMNS = tuple("saddle_" + b for b in BETA_COLUMNS)
SUMMARY_COLUMNS = ("A", "Z", "E_sph") + GS_COLUMNS + ("E_gs",) + SADDLE_COLUMNS + ("E_saddle", "barrier")

# The report row: a blank, then (name, width) fields with no separators between them.
RESULT_FIELDS = (("Beta2", 9), ("Omega", 9), ("Ec", 12), ("Ecoul", 12), ("Esky+Ec", 12), ("Ecoul-Ec", 12))
RESULT_ROW_LENGTH = 1 + sum(width for _, width in RESULT_FIELDS)
RESULT_HEADER_LINES = 6

MAX_RESULT_BYTES = 1 << 20      # a RESULT.DAT of nucdef is about 1 KB
MAX_LINE = 1 << 16              # a row of nucdef-surface is at most a few hundred bytes
MAX_ROWS = 2_000_000            # rows of a surface or path CSV (about 20 s and 300 MB to read)
MAX_SUMMARY_ROWS = 100_000      # a summary has one row per nucleus
ENERGY_LIMIT = 1e12             # MeV: beyond anything nucdef-surface writes
BETA_LIMIT = 10.0               # no shape of the model reaches beyond
MAX_NUCLEON = 9999              # A and Z as nucdef-surface takes them

PATH_COLUMNS = ("A", "Z", "step") + BETA_COLUMNS + ("E_above_gs", "feature")
CHART_COLUMNS = ("A", "Z", "mass_excess", "S_2n")

RESULT_DAT, SURFACE_CSV, SUMMARY_CSV, PATH_CSV, CHART_CSV = (
    "RESULT.DAT", "surface CSV", "summary CSV", "path CSV", "chart CSV")
KIND_NAMES = {
    RESULT_DAT: "a RESULT.DAT of nucdef",
    SURFACE_CSV: "a nucdef-surface CSV",
    SUMMARY_CSV: "a nucdef-surface summary CSV",
    PATH_CSV: "a path CSV of nucdef-surface or nucdef-search",
    CHART_CSV: "a nucdef-chart table",
}


class BadInput(Exception):
    """An input that cannot be drawn: the file (or option) and what is wrong with it."""

    def __init__(self, path, problem):
        super().__init__(f"{path}: {problem}")
        self.path = path
        self.problem = problem


def _nuclei_in_order(a, z):
    """The distinct (A, Z) of two columns, in the order of their first row."""
    seen = {}
    for pair in zip(a.tolist(), z.tolist()):
        seen.setdefault(pair, None)
    return list(seen)


@dataclass
class ClassicScan:
    """The rows of a RESULT.DAT; a value printed as asterisks is NaN."""
    path: str
    a: int
    z: int
    beta2: np.ndarray
    omega: np.ndarray
    ec: np.ndarray
    ecoul: np.ndarray
    esky_ec: np.ndarray
    ecoul_minus_ec: np.ndarray
    warnings: list = field(default_factory=list)

    @property
    def label(self):
        return nuclide_label(self.a, self.z)


@dataclass
class SurfaceTable:
    """The required columns of a surface CSV, one array entry per row (in file order)."""
    path: str
    a: np.ndarray      # integers
    z: np.ndarray      # integers
    beta: np.ndarray   # shape (rows, 5): beta2 … beta6
    e: np.ndarray      # MeV
    e_def: np.ndarray  # MeV
    line: np.ndarray   # line number of each row in the file
    warnings: list = field(default_factory=list)
    e_tot: np.ndarray = None  # MeV, E + the shell correction (a table of nucdef-surface --shell)

    def nuclei(self):
        """The nuclei (A, Z) in the order of their first row."""
        return _nuclei_in_order(self.a, self.z)

    def rows_of(self, a, z):
        """Indices of the rows of one nucleus, in file order."""
        return np.flatnonzero((self.a == a) & (self.z == z))


@dataclass
class SummaryTable:
    """A summary CSV: its columns as text, converted on demand, one entry per nucleus."""
    path: str
    columns: list
    text: dict         # column name -> list of field texts
    line: list         # line number of each row
    warnings: list = field(default_factory=list)

    def require(self, names, purpose):
        missing = [n for n in names if n not in self.text]
        if missing:
            raise BadInput(self.path, f"no column {', '.join(missing)} ({purpose})")

    def numbers(self, name, allow_empty=False):
        """The column as floats; an empty field is NaN when allowed."""
        self.require([name], "asked for")
        values = []
        for text, line in zip(self.text[name], self.line):
            if text.strip() == "" and allow_empty:
                values.append(math.nan)
            else:
                values.append(_finite(text, name, line, self.path))
        return np.array(values, dtype=float)

    def nucleus_row(self, a, z):
        """Index of the row of nucleus (A, Z), or None."""
        for i, (ra, rz) in enumerate(zip(self.numbers("A"), self.numbers("Z"))):
            if (ra, rz) == (a, z):
                return i
        return None


@dataclass
class PathTable:
    """The points of the fission paths of a path CSV, in file order."""
    path: str
    a: np.ndarray         # integers
    z: np.ndarray
    step: np.ndarray      # 0, 1, ... along each nucleus's path
    beta: np.ndarray      # shape (rows, 5)
    e_above: np.ndarray   # MeV above the ground state
    feature: list         # "" or the name of a hump or well (ground, inner, well2, outer, ...)
    warnings: list = field(default_factory=list)

    def nuclei(self):
        """The nuclei (A, Z) in the order of their first row."""
        return _nuclei_in_order(self.a, self.z)

    def rows_of(self, a, z):
        """Indices of the rows of one nucleus's (first) path, in order."""
        rows = np.flatnonzero((self.a == a) & (self.z == z))
        starts = rows[self.step[rows] == 0]
        if len(starts) > 1:
            rows = rows[rows < starts[1]]
        return rows


def _finite(text, column, line, path, limit=ENERGY_LIMIT):
    try:
        value = float(text)
    except ValueError:
        value = None
    if value is None or not math.isfinite(value):
        shown = text.strip()[:40]
        raise BadInput(path, f"line {line}: {column} is '{shown}', not a number" if shown
                       else f"line {line}: {column} is empty")
    if abs(value) > limit:
        raise BadInput(path, f"line {line}: {column} is {text.strip()[:40]}, beyond ±{limit:g}")
    return value


def _whole(text, column, line, path, top=MAX_NUCLEON):
    value = _finite(text, column, line, path)
    if value != int(value):
        raise BadInput(path, f"line {line}: {column} is '{text.strip()}', not a whole number")
    if not 0 <= value <= top:
        raise BadInput(path, f"line {line}: {column} is {text.strip()}, not from 0 to {top}")
    return int(value)


_KINDS = {stat.S_IFIFO: "a FIFO", stat.S_IFCHR: "a character device", stat.S_IFBLK: "a block device",
          stat.S_IFSOCK: "a socket"}


def open_input(path):
    """A binary stream of the regular file path; anything else is a BadInput, and a FIFO is
    refused without waiting for a writer."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except FileNotFoundError:
        raise BadInput(path, "no such file") from None
    except OSError as error:
        raise BadInput(path, f"cannot be read ({error.strerror})") from None
    mode = os.fstat(descriptor).st_mode
    if not stat.S_ISREG(mode):
        os.close(descriptor)
        if stat.S_ISDIR(mode):
            raise BadInput(path, "is a directory, not a file")
        raise BadInput(path, f"is not a regular file ({_KINDS.get(stat.S_IFMT(mode), 'not a file')})")
    os.set_blocking(descriptor, True)
    return os.fdopen(descriptor, "rb")


NOT_TEXT = "is neither a RESULT.DAT of nucdef nor a nucdef-surface CSV (it is not text)"


class Lines:
    """The lines of a stream as (number, text, terminated), each at most MAX_LINE bytes."""

    def __init__(self, stream, path):
        self.stream, self.path, self.number = stream, path, 0

    def __iter__(self):
        return self

    def __next__(self):
        data = self.stream.readline(MAX_LINE + 1)
        if not data:
            raise StopIteration
        self.number += 1
        if len(data) > MAX_LINE and not data.endswith(b"\n"):
            raise BadInput(self.path, f"line {self.number}: longer than {MAX_LINE} bytes")
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            raise BadInput(self.path, NOT_TEXT if self.number == 1 else f"line {self.number}: not text") from None
        terminated = text.endswith(("\n", "\r"))
        return self.number, text.rstrip("\r\n"), terminated


def _fields(text):
    return next(csv.reader([text])) if '"' in text else text.split(",")


def read_any(path, kinds):
    """Read a file that must be of one of the given kinds."""
    with open_input(path) as stream:
        lines = Lines(stream, path)
        first, header, header_line, content = None, None, None, False
        for number, text, _ in lines:
            if first is None:
                first = text
                if text.lstrip().startswith("A, Z="):
                    content = True
                    break
            if text.strip() == "":
                continue
            content = True
            if text.lstrip().startswith("#"):
                continue
            header, header_line = [h.strip() for h in _fields(text)], number
            break
        if not content:
            raise BadInput(path, "is empty")
        if first is not None and first.lstrip().startswith("A, Z="):
            kind = RESULT_DAT
        elif header and set(PATH_COLUMNS) <= set(header):
            kind = PATH_CSV
        elif header and set(CHART_COLUMNS) <= set(header):
            kind = CHART_CSV
        elif header and {"beta2", "E_def"} <= set(header):
            kind = SURFACE_CSV
        elif header and {"E_sph", "gs_beta2"} <= set(header):
            kind = SUMMARY_CSV
        else:
            raise BadInput(path, "is neither a RESULT.DAT of nucdef nor a nucdef-surface CSV "
                                 "(no ' A, Z=' first line, no CSV header with beta2 and E_def or E_sph)")
        if kind not in kinds:
            wanted = " or ".join(KIND_NAMES[k] for k in kinds)
            raise BadInput(path, f"is {KIND_NAMES[kind]}; this needs {wanted}")
        if kind == RESULT_DAT:
            rest = stream.read(MAX_RESULT_BYTES + 1)
            if len(first) + len(rest) > MAX_RESULT_BYTES:
                raise BadInput(path, f"is larger than {MAX_RESULT_BYTES} bytes: not a RESULT.DAT of nucdef")
            try:
                text = first + "\n" + rest.decode("utf-8")
            except UnicodeDecodeError:
                raise BadInput(path, NOT_TEXT) from None
            return _parse_result(path, text)
        reader = {SURFACE_CSV: _parse_surface, SUMMARY_CSV: _parse_summary, PATH_CSV: _parse_path,
                  CHART_CSV: _parse_summary}[kind]
        return reader(path, header, header_line, lines)


def read_result(path):
    return read_any(path, (RESULT_DAT,))


def read_surface(path):
    return read_any(path, (SURFACE_CSV,))


def read_summary(path):
    return read_any(path, (SUMMARY_CSV,))


def read_chart(path):
    """A nucdef-surface summary or a nucdef-chart table: one row per nucleus."""
    return read_any(path, (SUMMARY_CSV, CHART_CSV))


def read_path(path):
    return read_any(path, (PATH_CSV,))


def _parse_result(path, text):
    lines = text.splitlines()
    if len(lines) < RESULT_HEADER_LINES:
        raise BadInput(path, f"ends within its {RESULT_HEADER_LINES} header lines")
    try:
        a_text, z_text = lines[0].split("=", 1)[1].split()
        a, z = int(a_text), int(z_text)
    except ValueError:
        raise BadInput(path, "line 1: expected ' A, Z=' and two whole numbers") from None
    warnings = []
    rows = []
    for number, line in enumerate(lines[RESULT_HEADER_LINES:], start=RESULT_HEADER_LINES + 1):
        if line.strip() == "":
            continue
        line = line.rstrip()
        if len(line) != RESULT_ROW_LENGTH or line[0] != " ":
            raise BadInput(path, f"line {number}: not a report row (a blank, then fields of "
                                 f"{', '.join(str(w) for _, w in RESULT_FIELDS)} characters)")
        values, start = [], 1
        for name, width in RESULT_FIELDS:
            piece = line[start:start + width].strip()
            start += width
            if piece and set(piece) == {"*"}:
                values.append(None)
                continue
            try:
                value = float(piece)
            except ValueError:
                raise BadInput(path, f"line {number}: {name} is '{piece}', not a number") from None
            values.append(value if math.isfinite(value) else piece)
        for k, ((name, _), value) in enumerate(zip(RESULT_FIELDS, values)):
            if isinstance(value, float):
                continue
            left_out = "that row is left out" if name == "Beta2" else f"that point of {name} is left out"
            why = "did not fit its field (asterisks)" if value is None else f"is {value}, not a finite number"
            warnings.append(f"{path}: line {number}: {name} {why}; {left_out}")
            values[k] = math.nan
        if not math.isnan(values[0]):
            rows.append(values)
    if not rows:
        raise BadInput(path, "holds the header but no rows (was the nucleus in the parameter file?)")
    columns = np.array(rows, dtype=float).T
    return ClassicScan(path, a, z, *columns, warnings=warnings)


def _csv_rows(path, header, lines, warnings, limit):
    """(line number, fields) of each data row, with as many fields as the header, at most
    limit of them.

    Blank and '#' lines are passed over.  nucdef-surface ends every row with a line end, so
    a last line without one is what a run still writing (or killed) leaves: its last number
    may be cut short, and it is left out with a warning."""
    rows = 0
    for number, text, terminated in lines:
        if text.strip() == "" or text.lstrip().startswith("#"):
            continue
        if not terminated:  # only the last line of a file lacks its line end
            warnings.append(f"{path}: line {number}: last line has no line end (torn by a run "
                            "still writing?); left out")
            continue
        fields = _fields(text)
        if len(fields) != len(header):
            raise BadInput(path, f"line {number}: {len(fields)} fields, the header names {len(header)}")
        rows += 1
        if rows > limit:
            raise BadInput(path, f"has more than {limit} rows, the most nucdef-plot reads")
        yield number, fields
    if not rows:
        raise BadInput(path, "has a header but no rows")


def _parse_surface(path, header, header_line, lines):
    missing = [c for c in SURFACE_COLUMNS if c not in header]
    if missing:
        raise BadInput(path, f"no column {', '.join(missing)} (a nucdef-surface CSV has "
                             f"{', '.join(SURFACE_COLUMNS)})")
    if len(set(header)) != len(header):
        raise BadInput(path, f"line {header_line}: a column is named twice")
    # E_tot too, where the table has it (nucdef-surface --shell).
    names = SURFACE_COLUMNS + (("E_tot",) if "E_tot" in header else ())
    where = [header.index(name) for name in names]
    warnings = []
    columns = [array.array("q"), array.array("q")] + [array.array("d") for _ in names[2:]]
    line = array.array("q")
    limits = [None, None] + [BETA_LIMIT] * len(BETA_COLUMNS) + [ENERGY_LIMIT] * (len(names) - 7)
    for number, fields in _csv_rows(path, header, lines, warnings, MAX_ROWS):
        columns[0].append(_whole(fields[where[0]], "A", number, path))
        columns[1].append(_whole(fields[where[1]], "Z", number, path))
        for k in range(2, len(names)):
            columns[k].append(_finite(fields[where[k]], names[k], number, path, limits[k]))
        line.append(number)
    a, z = np.frombuffer(columns[0], dtype=np.int64).copy(), np.frombuffer(columns[1], dtype=np.int64).copy()
    beta = np.column_stack([np.frombuffer(c, dtype=float) for c in columns[2:7]])
    line = np.frombuffer(line, dtype=np.int64).copy()
    keys = np.column_stack((a, z, beta))
    # The same nucleus and deformation twice: sorted by key, then by line, a row equal to
    # the one before it repeats it; the first repeat in the file is reported.
    order = np.lexsort((line,) + tuple(keys[:, k] for k in reversed(range(keys.shape[1]))))
    same = np.all(keys[order[1:]] == keys[order[:-1]], axis=1)
    if same.any():
        repeats = order[1:][same]
        first_repeat = repeats[np.argmin(line[repeats])]
        group = np.all(keys[order] == keys[first_repeat], axis=1)
        raise BadInput(path, f"line {line[first_repeat]}: the same nucleus and deformation as line "
                             f"{line[order[group]].min()}")
    e_tot = np.frombuffer(columns[9], dtype=float).copy() if len(names) > 9 else None
    return SurfaceTable(path, a, z, beta, np.frombuffer(columns[7], dtype=float).copy(),
                        np.frombuffer(columns[8], dtype=float).copy(), line, warnings, e_tot)


def _parse_summary(path, header, header_line, lines):
    if len(set(header)) != len(header):
        raise BadInput(path, f"line {header_line}: a column is named twice")
    warnings = []
    rows = list(_csv_rows(path, header, lines, warnings, MAX_SUMMARY_ROWS))
    columns = {name: [fields[i] for _, fields in rows] for i, name in enumerate(header)}
    table = SummaryTable(path, header, columns, [number for number, _ in rows], warnings)
    table.require(("A", "Z"), "a summary has one row per nucleus A, Z")
    first_line_of = {}
    for number, a_text, z_text in zip(table.line, columns["A"], columns["Z"]):
        key = (_whole(a_text, "A", number, path), _whole(z_text, "Z", number, path))
        if key in first_line_of:
            raise BadInput(path, f"line {number}: {nuclide_label(*key)} again (first on line {first_line_of[key]})")
        first_line_of[key] = number
    return table


def _parse_path(path, header, header_line, lines):
    if len(set(header)) != len(header):
        raise BadInput(path, f"line {header_line}: a column is named twice")
    where = {name: header.index(name) for name in PATH_COLUMNS}
    warnings = []
    a, z, step = array.array("q"), array.array("q"), array.array("q")
    beta, e = [array.array("d") for _ in BETA_COLUMNS], array.array("d")
    feature = []
    for number, fields in _csv_rows(path, header, lines, warnings, MAX_ROWS):
        a.append(_whole(fields[where["A"]], "A", number, path))
        z.append(_whole(fields[where["Z"]], "Z", number, path))
        step.append(_whole(fields[where["step"]], "step", number, path, MAX_ROWS))
        for k, b in enumerate(BETA_COLUMNS):
            beta[k].append(_finite(fields[where[b]], b, number, path, BETA_LIMIT))
        e.append(_finite(fields[where["E_above_gs"]], "E_above_gs", number, path))
        feature.append(fields[where["feature"]].strip())
    ints = [np.frombuffer(c, dtype=np.int64).copy() for c in (a, z, step)]
    return PathTable(path, *ints, np.column_stack([np.frombuffer(c, dtype=float) for c in beta]),
                     np.frombuffer(e, dtype=float).copy(), feature, warnings)
