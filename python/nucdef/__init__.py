"""nucdef: the deformation energy of atomic nuclei, for notebooks and scripts.

The computations of the command-line programs, from the same C++ code and with
the same numbers to the last bit:

  scan(A, Z)              the eleven rows of ``nucdef`` (energy against the
                          quadrupole deformation beta2 = -0.5 ... 0.5)
  fit(A, Z)               the spherical density parameters of ``nucdef-fit``
  read_params(path)       a parameter file (DENSPARA.SKM) as arrays
  read_result(path)       a RESULT.DAT of ``nucdef`` as arrays

Energies are in MeV, lengths in fm.  Results are dicts of NumPy arrays (or
pandas DataFrames with ``as_frame=True`` when pandas is installed), ready to be
joined with measured tables.

Long computations run on several threads without holding the interpreter lock,
and Ctrl-C (KeyboardInterrupt) stops them between points.  Bad arguments raise
ValueError, files that cannot be read OSError, with the messages of the
command-line tools; a computation that fails raises ComputationError.
"""

import os as _os
import warnings as _warnings
from dataclasses import dataclass as _dataclass
from numbers import Integral as _Integral, Real as _Real

from . import _nucdef
from ._files import read_result

__all__ = ["scan", "fit", "FitRecord", "read_params", "read_result", "default_params",
           "ComputationError"]

ComputationError = _nucdef.ComputationError
ComputationError.__module__ = __name__
ComputationError.__doc__ = ("A computation ran and failed: a fit that finds no minimum inside its "
                            "search box, a surface point whose radius fit does not converge.")

_PACKAGE_DIR = _os.path.dirname(_os.path.abspath(__file__))
_SHIPPED_PARAMS = _os.path.join(_PACKAGE_DIR, "data", "DENSPARA.SKM")


def default_params():
    """The parameter file used when none is given.

    ``DENSPARA.SKM`` in the working directory when there is one (as ``nucdef``
    reads it), else the table shipped with the package: 56 even-even nuclei
    from carbon-12 to californium-252, fitted by ``nucdef-fit``.
    """
    return "DENSPARA.SKM" if _os.path.exists("DENSPARA.SKM") else _SHIPPED_PARAMS


def _whole(name, value, low=None, high=None, high_text=None):
    """An int from an int or an integral float within [low, high]; ValueError otherwise,
    whose message gives the range when there is one (as nucdef-fit's)."""
    what = f"{name} must be a whole number"
    if low is not None:
        what += f" from {low} to {high_text or high}"
    if isinstance(value, bool) or not isinstance(value, _Real):
        raise ValueError(f"{what}, found {value!r}")
    number = float(value) if not isinstance(value, _Integral) else int(value)
    if number != number or number in (float("inf"), float("-inf")) or number != int(number):
        raise ValueError(f"{what}, found {value!r}")
    number = int(number)
    if low is not None and not low <= number <= high:
        raise ValueError(f"{what}, found {value!r}")
    return number


def _jobs(jobs):
    """0 (every core this process may use) for None, else a count of at least 1."""
    if jobs is None:
        return 0
    if isinstance(jobs, bool) or not isinstance(jobs, _Integral) or jobs < 1:
        raise ValueError(f"jobs: expected a whole number of at least 1, found {jobs!r}")
    return int(jobs)


def _path(name, value):
    try:
        return _os.fspath(value)
    except TypeError:
        raise ValueError(f"{name} must be a file name (str or os.PathLike), found {value!r}") from None


def _frame(columns, as_frame):
    if not as_frame:
        return columns
    try:
        import pandas
    except ImportError:
        raise ImportError("as_frame=True needs pandas (Debian: python3-pandas); "
                          "without it the result is a dict of NumPy arrays") from None
    return pandas.DataFrame(columns)


def _warn(notes, stacklevel=3):
    for note in notes:
        _warnings.warn(note.strip(), RuntimeWarning, stacklevel=stacklevel)


def scan(A, Z, params=None, *, jobs=None, as_frame=False):
    """The classic deformation scan of ``nucdef`` for one nucleus.

    For the nucleus of mass number A and charge number Z, the densities are
    normalised to Z protons and A - Z neutrons and eleven quadrupole
    deformations beta2 = -0.5, -0.4, ..., 0.5 are computed, each with both
    radius parameters refitted to keep the normalisation: exactly the rows
    that ``nucdef`` prints, to the last bit of every number.

    Parameters
    ----------
    A, Z : int
        Mass and charge number (whole numbers; 1 <= Z < A <= 400).
    params : str, os.PathLike, FitRecord or None
        The parameter file (DENSPARA.SKM format) holding the nucleus's record;
        None: ``default_params()``, i.e. ``DENSPARA.SKM`` in the working
        directory if there is one, else the shipped table.  A FitRecord (the
        result of ``fit(A, Z)``) gives the parameters directly.
    jobs : int or None
        Threads; None: every core this process may use.  The numbers are the
        same for any count.
    as_frame : bool
        Return a pandas DataFrame (needs pandas) instead of a dict.

    Returns
    -------
    dict of NumPy arrays, eleven values each, in the order of beta2:
        ``beta2``           the deformation (the program's values: -0.5, then
                            steps of single-precision 0.1, so the sixth is
                            7.45e-09, not exactly 0)
        ``omega``           pi a_p / (sqrt(3) R_sph): diffuseness over radius
        ``Ec``              direct Coulomb energy, numerical (MeV)
        ``Ecoul``           closed form of the Coulomb energy (MeV)
        ``Esky_plus_Ec``    Skyrme + Coulomb exchange + Ec: the energy (MeV)
        ``Ecoul_minus_Ec``  closed form minus numerical Coulomb energy (MeV)
        ``R_p``, ``R_n``    the radius parameters the row's fits found (fm)

    Cubature warnings and Brent's iteration-limit message, which ``nucdef``
    prints on the console, are issued as RuntimeWarning; the scan goes on as
    ``nucdef`` does (it never pauses or reads input).

    Raises
    ------
    ValueError
        A or Z not whole numbers; the nucleus is not in the file; its record
        holds values the scan cannot compute; the file is malformed.
    OSError
        The parameter file cannot be opened or read (FileNotFoundError, ...).
    KeyboardInterrupt
        Ctrl-C: the scan stops between rows.

    Example
    -------
    >>> rows = nucdef.scan(208, 82)
    >>> rows["Esky_plus_Ec"][5]         # doctest: +SKIP
    -1635.2671...
    """
    a = _whole("A", A)
    z = _whole("Z", Z)
    if isinstance(params, FitRecord):
        if (params.A, params.Z) != (a, z):
            raise ValueError(f"params: the record is of A = {params.A}, Z = {params.Z}, "
                             f"not of A = {a}, Z = {z}")
        columns, notes = _nucdef.scan(a, z, None, (params.a_p, params.R_p, params.a_n, params.R_n),
                                      _jobs(jobs))
    else:
        path = default_params() if params is None else _path("params", params)
        columns, notes = _nucdef.scan(a, z, path, None, _jobs(jobs))
    _warn(notes)
    return _frame(columns, as_frame)


@_dataclass(frozen=True)
class FitRecord:
    """The spherical density parameters of a nucleus, as ``nucdef-fit`` derives them.

    The fields of the parameter file's record, in its order (lengths in fm,
    energy in MeV):

    A, Z, N        mass, charge and neutron number
    a_p, R_p       diffuseness and radius parameter of the proton Fermi density
    a_n, R_n       the same for the neutrons
    rms_p, rms_n   root-mean-square radii of the proton and neutron densities
    E              the minimum energy Esky + Ec at zero deformation

    and how the minimisation went: ``steps`` (Newton steps) and
    ``evaluations`` (energy evaluations).  ``line`` is the record as
    ``nucdef-fit`` writes it into a parameter file (4 decimals).
    """
    A: int
    Z: int
    N: int
    a_p: float
    R_p: float
    a_n: float
    R_n: float
    rms_p: float
    rms_n: float
    E: float
    steps: int
    evaluations: int
    line: str


def fit(A, Z):
    """The spherical density parameters of nucleus (A, Z), as ``nucdef-fit`` derives them.

    Finds the radius parameters and diffusenesses R_p, a_p, R_n, a_n of the
    spherical Fermi densities that minimise the energy that ``nucdef`` reports
    at zero deformation, Esky + Ec, with the densities normalised to Z protons
    and A - Z neutrons (Newton's method in a box: R in [1, 10] fm, a in
    [0.2, 1] fm).  The numbers are those of ``nucdef-fit``'s record, to the
    last bit.

    Parameters
    ----------
    A, Z : int
        Whole numbers with 2 <= A <= 400 and 1 <= Z < A.

    Returns
    -------
    FitRecord
        ``record.line`` is the text ``nucdef-fit A Z`` prints; pass the record
        as ``params`` to ``scan`` to scan a nucleus that no file holds.

    Raises
    ------
    ValueError
        A or Z out of range or not whole numbers.
    ComputationError
        No minimum inside the search box.
    """
    a = _whole("A", A, 2, 400)
    z = _whole("Z", Z, 1, a - 1, f"A - 1 = {a - 1}")
    return FitRecord(**_nucdef.fit(a, z))


def read_params(path=None, *, as_frame=False):
    """A parameter file (the ``DENSPARA.SKM`` layout) as arrays, one value per record.

    The file is read as ``nucdef`` reads it: four leading lines skipped, then
    records of ten free-format numbers.  Records are returned as written, in
    file order, without the range checks that ``scan`` applies to the record
    it uses.

    Parameters
    ----------
    path : str, os.PathLike or None
        The file; None: ``default_params()``.
    as_frame : bool
        Return a pandas DataFrame (needs pandas) instead of a dict.

    Returns
    -------
    dict of NumPy arrays (float64 unless noted), one entry per record:
        ``A``, ``Z``, ``N``   mass, charge and neutron number, as written
        ``a_p``, ``R_p``      diffuseness and radius parameter of the proton
                              Fermi density (fm)
        ``a_n``, ``R_n``      the same for the neutrons (fm)
        ``rms_p``, ``rms_n``  rms radii of the fitted densities (fm)
        ``E``                 Esky + Ec of the fit at zero deformation (MeV)
        ``line``              the line where the record begins (int)

    Raises
    ------
    OSError
        The file cannot be opened or read (FileNotFoundError, IsADirectoryError,
        a FIFO or device: OSError).
    ValueError
        The file is not a parameter file: the message names the line.
    """
    path = default_params() if path is None else _path("path", path)
    return _frame(_nucdef.read_params(path), as_frame)


def __dir__():
    return sorted(__all__)
