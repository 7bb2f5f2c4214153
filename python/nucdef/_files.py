"""The report file of ``nucdef``, RESULT.DAT, read into arrays.

Layout (as ``nucdef`` writes it): six header lines, the first ' A, Z= ' followed
by A and Z in 12 characters each; then one row per deformation, a blank and six
fixed-point fields without separators: Beta2 and Omega in 9 characters, Ec,
Ecoul, Esky+Ec and Ecoul-Ec in 12, each with 4 decimals.  A value too wide for
its field is printed as asterisks; a non-finite one as NaN, Infinity or
-Infinity.  A file whose nucleus was not found holds the header only.
"""

import errno
import math
import os
import stat
import warnings

import numpy as np

# A RESULT.DAT of nucdef is about a kilobyte; no larger file is read.
MAX_RESULT_BYTES = 1 << 20

HEADER = (
    None,  # ' A, Z=' with A and Z, checked apart
    " Unit of Energy: MeV ",
    " Ec : Coulomb energy with numerical integral ",
    " " + "-" * 54,
    "   Beta2,  Omega,   Ec,    Ecoul,   Esky+Ec,  Ecoul-Ec",
    " " + "-" * 54,
)
# (key of the result, name in the file's header, width)
FIELDS = (("beta2", "Beta2", 9), ("omega", "Omega", 9), ("Ec", "Ec", 12), ("Ecoul", "Ecoul", 12),
          ("Esky_plus_Ec", "Esky+Ec", 12), ("Ecoul_minus_Ec", "Ecoul-Ec", 12))
ROW_LENGTH = 1 + sum(width for _, _, width in FIELDS)


def _bad(path, line, problem):
    return ValueError(f"{path}, line {line}: {problem}")


def read_result(path, *, as_frame=False):
    """The report of ``nucdef`` (its RESULT.DAT) as arrays.

    Parameters
    ----------
    path : str or os.PathLike
        The file.
    as_frame : bool
        Return a pandas DataFrame of the rows (A and Z as columns) instead.

    Returns
    -------
    dict
        ``A`` and ``Z`` (ints, from the first header line) and, one value per
        row, the arrays ``beta2``, ``omega``, ``Ec``, ``Ecoul``,
        ``Esky_plus_Ec``, ``Ecoul_minus_Ec`` (energies in MeV; the keys of
        ``scan``), as printed (4 decimals).  A value printed as asterisks (too
        wide for its field) is NaN, with a RuntimeWarning.  A report of a
        nucleus missing from the parameter file has no rows.

    Raises
    ------
    OSError
        The file cannot be opened or read, or it is not a regular file (a
        directory, a FIFO, a device: refused without being read or waited on).
    ValueError
        The file is not a report of ``nucdef``: the message names the line and
        what was expected there (also for a file larger than a megabyte).
    """
    display = str(path)
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    mode = os.fstat(descriptor).st_mode
    if not stat.S_ISREG(mode):
        os.close(descriptor)
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(errno.EISDIR, "Is a directory, not a RESULT.DAT", display)
        raise OSError(f"{display}: not a regular file, so not a RESULT.DAT of nucdef")
    os.set_blocking(descriptor, True)
    with os.fdopen(descriptor, "rb") as stream:
        data = stream.read(MAX_RESULT_BYTES + 1)
    if len(data) > MAX_RESULT_BYTES:
        raise ValueError(f"{display}: larger than {MAX_RESULT_BYTES} bytes, so not a RESULT.DAT of nucdef")
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        raise ValueError(f"{display}: not a RESULT.DAT of nucdef (not plain text)") from None
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    if len(lines) < len(HEADER):
        raise _bad(display, len(lines) + 1, f"expected the {len(HEADER)} header lines of a RESULT.DAT, "
                                            "found the end of the file")
    first = lines[0]
    numbers = first[len(" A, Z= "):]
    if not first.startswith(" A, Z= ") or len(numbers) != 24:
        raise _bad(display, 1, f"expected ' A, Z= ' and A and Z in 12 characters each, found {first!r}")
    try:
        a, z = int(numbers[:12]), int(numbers[12:])
    except ValueError:
        raise _bad(display, 1, f"expected ' A, Z= ' and A and Z in 12 characters each, found {first!r}") from None
    for number, (expected, found) in enumerate(zip(HEADER, lines), start=1):
        if expected is not None and found != expected:
            raise _bad(display, number, f"expected the header line {expected!r}, found {found!r}")

    columns = {key: [] for key, _, _ in FIELDS}
    for number, line in enumerate(lines[len(HEADER):], start=len(HEADER) + 1):
        if len(line) != ROW_LENGTH or line[0] != " ":
            raise _bad(display, number, f"expected a row of {ROW_LENGTH} characters (a blank, two fields of 9 "
                                        f"and four of 12), found {line!r}")
        at = 1
        for key, name, width in FIELDS:
            field = line[at:at + width]
            at += width
            if field == "*" * width:
                warnings.warn(f"{display}, line {number}: {name} was printed as asterisks (too wide for "
                              "its field); it is NaN", RuntimeWarning, stacklevel=2)
                columns[key].append(math.nan)
                continue
            try:
                columns[key].append(float(field))
            except ValueError:
                raise _bad(display, number, f"expected {name} as a number in {width} characters, "
                                            f"found {field!r}") from None
    result = {"A": a, "Z": z}
    result.update({key: np.array(values, dtype=float) for key, values in columns.items()})
    if as_frame:
        from . import _frame
        return _frame(result, True)
    return result
