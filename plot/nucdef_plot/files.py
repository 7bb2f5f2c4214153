"""Readers of the files that nucdef-plot draws.

Three kinds of file, told apart by their first lines:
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
               nucleus's fission path, in order from its ground state.
CSV files may start with '#' comment lines and may carry more columns than these.

Every fault of an input raises BadInput(path, problem); what a reader passes over (a value
printed as asterisks, a torn last line of a run still being written) it reports in the
``warnings`` list of what it returns, for the caller to show.  Nothing here writes anything.
"""

import csv
import math
import os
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

PATH_COLUMNS = ("A", "Z", "step") + BETA_COLUMNS + ("E_above_gs", "feature")

RESULT_DAT, SURFACE_CSV, SUMMARY_CSV, PATH_CSV = "RESULT.DAT", "surface CSV", "summary CSV", "path CSV"
KIND_NAMES = {
    RESULT_DAT: "a RESULT.DAT of nucdef",
    SURFACE_CSV: "a nucdef-surface CSV",
    SUMMARY_CSV: "a nucdef-surface summary CSV",
    PATH_CSV: "a path CSV of nucdef-surface or nucdef-search",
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


def _finite(text, column, line, path):
    try:
        value = float(text)
    except ValueError:
        value = None
    if value is None or not math.isfinite(value):
        shown = text.strip()
        raise BadInput(path, f"line {line}: {column} is '{shown}', not a number" if shown
                       else f"line {line}: {column} is empty")
    return value


def _whole(text, column, line, path):
    value = _finite(text, column, line, path)
    if value != int(value):
        raise BadInput(path, f"line {line}: {column} is '{text.strip()}', not a whole number")
    return int(value)


def read_text(path):
    """The file's text; a missing, unreadable, empty or binary file is a BadInput."""
    if os.path.isdir(path):
        raise BadInput(path, "is a directory, not a file")
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except FileNotFoundError:
        raise BadInput(path, "no such file") from None
    except OSError as error:
        raise BadInput(path, f"cannot be read ({error.strerror})") from None
    if not data.strip():
        raise BadInput(path, "is empty")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        raise BadInput(path, "is neither a RESULT.DAT of nucdef nor a nucdef-surface CSV "
                             "(it is not text)") from None


def _csv_header(text):
    """(header fields, line number, remaining lines with their numbers) after '#' comments."""
    lines = text.splitlines(keepends=True)
    for number, line in enumerate(lines, start=1):
        if line.strip() == "" or line.lstrip().startswith("#"):
            continue
        header = next(csv.reader([line]))
        return [h.strip() for h in header], number, lines[number:]
    return None, None, []


def file_kind(path, text):
    """RESULT_DAT, SURFACE_CSV or SUMMARY_CSV; a file of none of these kinds is a BadInput."""
    first = text.splitlines()[0]
    if first.lstrip().startswith("A, Z="):
        return RESULT_DAT
    header, _, _ = _csv_header(text)
    if header:
        names = set(header)
        if set(PATH_COLUMNS) <= names:
            return PATH_CSV
        if {"beta2", "E_def"} <= names:
            return SURFACE_CSV
        if {"E_sph", "gs_beta2"} <= names:
            return SUMMARY_CSV
    raise BadInput(path, "is neither a RESULT.DAT of nucdef nor a nucdef-surface CSV "
                         "(no ' A, Z=' first line, no CSV header with beta2 and E_def or E_sph)")


def read_any(path, kinds):
    """Read a file that must be of one of the given kinds."""
    text = read_text(path)
    kind = file_kind(path, text)
    if kind not in kinds:
        wanted = " or ".join(KIND_NAMES[k] for k in kinds)
        raise BadInput(path, f"is {KIND_NAMES[kind]}; this needs {wanted}")
    reader = {RESULT_DAT: _parse_result, SURFACE_CSV: _parse_surface, SUMMARY_CSV: _parse_summary,
              PATH_CSV: _parse_path}[kind]
    return reader(path, text)


def read_result(path):
    return read_any(path, (RESULT_DAT,))


def read_surface(path):
    return read_any(path, (SURFACE_CSV,))


def read_summary(path):
    return read_any(path, (SUMMARY_CSV,))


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
                values.append(math.nan)
                continue
            try:
                values.append(float(piece))
            except ValueError:
                raise BadInput(path, f"line {number}: {name} is '{piece}', not a number") from None
        for (name, _), value in zip(RESULT_FIELDS, values):
            if math.isnan(value):
                left_out = "that row is left out" if name == "Beta2" else f"that point of {name} is left out"
                warnings.append(f"{path}: line {number}: {name} did not fit its field (asterisks); {left_out}")
        if not math.isnan(values[0]):
            rows.append(values)
    if not rows:
        raise BadInput(path, "holds the header but no rows (was the nucleus in the parameter file?)")
    columns = np.array(rows, dtype=float).T
    return ClassicScan(path, a, z, *columns, warnings=warnings)


def _csv_rows(path, header, header_line, rest, warnings):
    """(line number, fields) of each data row, with as many fields as the header.

    Blank and '#' lines are passed over.  nucdef-surface ends every row with a line end, so
    a last line without one is what a run still writing (or killed) leaves: its last number
    may be cut short, and it is left out with a warning."""
    rows = []
    for offset, line in enumerate(rest):
        number = header_line + 1 + offset
        if line.strip() == "" or line.lstrip().startswith("#"):
            continue
        rows.append((number, next(csv.reader([line])), line.endswith(("\n", "\r"))))
    kept = []
    for index, (number, fields, terminated) in enumerate(rows):
        if index == len(rows) - 1 and not terminated:
            warnings.append(f"{path}: line {number}: last line has no line end (torn by a run "
                            "still writing?); left out")
            continue
        if len(fields) != len(header):
            raise BadInput(path, f"line {number}: {len(fields)} fields, the header names {len(header)}")
        kept.append((number, fields))
    if not kept:
        raise BadInput(path, "has a header but no rows")
    return kept


def _parse_surface(path, text):
    header, header_line, rest = _csv_header(text)
    missing = [c for c in SURFACE_COLUMNS if c not in header]
    if missing:
        raise BadInput(path, f"no column {', '.join(missing)} (a nucdef-surface CSV has "
                             f"{', '.join(SURFACE_COLUMNS)})")
    if len(set(header)) != len(header):
        raise BadInput(path, f"line {header_line}: a column is named twice")
    where = {name: header.index(name) for name in SURFACE_COLUMNS}
    warnings = []
    rows = _csv_rows(path, header, header_line, rest, warnings)
    a, z, beta, e, e_def, line = [], [], [], [], [], []
    e_tot = [] if "E_tot" in header else None
    first_line_of = {}
    for number, fields in rows:
        if e_tot is not None:
            e_tot.append(_finite(fields[header.index("E_tot")], "E_tot", number, path))
        a.append(_whole(fields[where["A"]], "A", number, path))
        z.append(_whole(fields[where["Z"]], "Z", number, path))
        beta.append([_finite(fields[where[b]], b, number, path) for b in BETA_COLUMNS])
        e.append(_finite(fields[where["E"]], "E", number, path))
        e_def.append(_finite(fields[where["E_def"]], "E_def", number, path))
        line.append(number)
        key = (a[-1], z[-1], *beta[-1])
        if key in first_line_of:
            raise BadInput(path, f"line {number}: the same nucleus and deformation as line {first_line_of[key]}")
        first_line_of[key] = number
    return SurfaceTable(path, np.array(a), np.array(z), np.array(beta, dtype=float),
                        np.array(e), np.array(e_def), np.array(line), warnings,
                        None if e_tot is None else np.array(e_tot))


def _parse_summary(path, text):
    header, header_line, rest = _csv_header(text)
    if len(set(header)) != len(header):
        raise BadInput(path, f"line {header_line}: a column is named twice")
    warnings = []
    rows = _csv_rows(path, header, header_line, rest, warnings)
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


def _parse_path(path, text):
    header, header_line, rest = _csv_header(text)
    warnings = []
    rows = _csv_rows(path, header, header_line, rest, warnings)
    where = {name: header.index(name) for name in PATH_COLUMNS}
    a, z, step, beta, e, feature = [], [], [], [], [], []
    for number, fields in rows:
        a.append(_whole(fields[where["A"]], "A", number, path))
        z.append(_whole(fields[where["Z"]], "Z", number, path))
        step.append(_whole(fields[where["step"]], "step", number, path))
        beta.append([_finite(fields[where[b]], b, number, path) for b in BETA_COLUMNS])
        e.append(_finite(fields[where["E_above_gs"]], "E_above_gs", number, path))
        feature.append(fields[where["feature"]].strip())
    return PathTable(path, np.array(a), np.array(z), np.array(step), np.array(beta, dtype=float),
                     np.array(e, dtype=float), feature, warnings)
