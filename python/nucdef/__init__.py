"""nucdef: the deformation energy of atomic nuclei, for notebooks and scripts.

The computations of the command-line programs, from the same C++ code and with
the same numbers to the last bit:

  scan(A, Z)              the eleven rows of ``nucdef`` (energy against the
                          quadrupole deformation beta2 = -0.5 ... 0.5)
  fit(A, Z)               the spherical density parameters of ``nucdef-fit``
  surface(nuclei, ...)    the energy surfaces of ``nucdef-surface`` over
                          beta2 ... beta6, for many nuclei
  summary(surface)        their ground states and saddles
  read_params(path)       a parameter file (DENSPARA.SKM) as arrays
  read_result(path)       a RESULT.DAT of ``nucdef`` as arrays

Energies are in MeV, lengths in fm.  Results are dicts of NumPy arrays (or
pandas DataFrames with ``as_frame=True`` when pandas is installed), ready to be
joined with measured tables.

Long computations run on several threads without holding the interpreter lock,
and Ctrl-C (KeyboardInterrupt) stops them between points.  An argument of the
wrong type raises TypeError (which is also a ValueError, so that code written
for earlier versions still catches it), a value out of range ValueError, files
that cannot be read OSError, with the messages of the command-line tools; a
computation that fails raises ComputationError.  Warnings name the caller's
line.

The module is built for Debian's /usr/bin/python3, which has NumPy; another
interpreter first on PATH may lack NumPy or not match the extension: the
ImportError then says which interpreter ran and which one to use.
"""

import os as _os
import sys as _sys
import warnings as _warnings
from dataclasses import dataclass as _dataclass
from numbers import Integral as _Integral, Real as _Real

try:
    from . import _nucdef
    from ._files import read_result, _caller_stacklevel
except ImportError as _error:
    raise ImportError(
        f"nucdef could not load its compiled part ({_error}); this is {_sys.executable} "
        f"(Python {_sys.version.split()[0]}); the module is built for Debian's /usr/bin/python3 with "
        "python3-numpy: run your script with /usr/bin/python3, or rebuild the module for this "
        "interpreter (cmake -DPython3_EXECUTABLE=...) with NumPy installed for it") from _error


class _ArgumentTypeError(TypeError, ValueError):
    """An argument of the wrong type: a TypeError, and a ValueError as in earlier versions."""


# Shown as the TypeError it is in tracebacks.
_ArgumentTypeError.__name__ = _ArgumentTypeError.__qualname__ = "TypeError"
_ArgumentTypeError.__module__ = "builtins"


def _flag(name, value):
    """A switch: True or False (also NumPy's bool); anything else is a TypeError, since
    bool("no") is True."""
    if isinstance(value, bool):
        return value
    if type(value).__name__ == "bool_" and type(value).__module__ == "numpy":
        return bool(value)
    raise _ArgumentTypeError(f"{name} must be True or False, found {value!r}")

__all__ = ["scan", "fit", "FitRecord", "surface", "Surface", "summary", "read_params", "read_result",
           "default_params", "ComputationError"]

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
        raise _ArgumentTypeError(f"{what}, found {value!r}")
    number = float(value) if not isinstance(value, _Integral) else int(value)
    if number != number or number in (float("inf"), float("-inf")) or number != int(number):
        raise ValueError(f"{what}, found {value!r}")
    number = int(number)
    if low is not None and not low <= number <= high:
        raise ValueError(f"{what}, found {value!r}")
    return number


# The most worker threads a computation may ask for (the commands' -j limit).
MAX_JOBS = 1024


def _jobs(jobs):
    """0 (every core this process may use) for None, else a count from 1 to MAX_JOBS."""
    if jobs is None:
        return 0
    if isinstance(jobs, bool) or not isinstance(jobs, _Integral):
        raise _ArgumentTypeError(f"jobs: expected a whole number from 1 to {MAX_JOBS}, found {jobs!r}")
    if not 1 <= jobs <= MAX_JOBS:
        raise ValueError(f"jobs: expected a whole number from 1 to {MAX_JOBS}, found {jobs!r}")
    return int(jobs)


def _path(name, value):
    try:
        return _os.fspath(value)
    except TypeError:
        raise _ArgumentTypeError(f"{name} must be a file name (str or os.PathLike), found {value!r}") from None


def _frame(columns, as_frame):
    if not _flag("as_frame", as_frame):
        return columns
    try:
        import pandas
    except ImportError:
        raise ImportError("as_frame=True needs pandas (Debian: python3-pandas); "
                          "without it the result is a dict of NumPy arrays") from None
    return pandas.DataFrame(columns)


def _warn(notes, category=RuntimeWarning):
    for note in notes:
        _warnings.warn(note.strip(), category, stacklevel=_caller_stacklevel())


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


_BETA_DEFAULTS = ((-0.5, 0.5, 0.1), 0, 0, 0, 0)


def _decimal(name, value):
    """The shortest decimal of a real number (what the command would be given)."""
    if isinstance(value, bool) or not isinstance(value, _Real):
        raise _ArgumentTypeError(f"{name}: expected a number, found {value!r}")
    return str(int(value)) if isinstance(value, _Integral) else repr(float(value))


def _axis(name, value):
    """One axis of the grid as the command's text: a number, a list or array of
    values, a (start, stop, step) tuple, or the command's own text."""
    if isinstance(value, str):
        return value
    if isinstance(value, tuple):
        if len(value) != 3:
            raise ValueError(f"{name}: a tuple is a range (start, stop, step), found {value!r}; "
                             "give a list for values")
        return ":".join(_decimal(name, v) for v in value)
    if isinstance(value, _Real) and not isinstance(value, bool):
        return _decimal(name, value)
    try:
        import numpy
        values = numpy.asarray(value)
    except Exception:
        values = None
    if values is None or values.ndim != 1 or values.dtype.kind not in "iuf":
        raise _ArgumentTypeError(f"{name}: expected a number, a list or 1-d array of numbers, a (start, stop, step) "
                         f"tuple or the text '0,0.1,0.3' / 'START:STOP:STEP', found {value!r}")
    return ",".join(_decimal(name, v) for v in values.tolist())


def _nuclei(nuclei):
    """The nuclei as the command's arguments: '238U', 'U238', '238:92', 'table', (A, Z)."""
    def one(n, where):
        if isinstance(n, str):
            return n
        if isinstance(n, FitRecord):
            raise ValueError(f"{where}: give fitted nuclei as (A, Z); the surface fits a nucleus that "
                             "the parameter file lacks")
        if isinstance(n, (tuple, list)) and len(n) == 2:
            return f"{_whole('A', n[0])}:{_whole('Z', n[1])}"
        raise _ArgumentTypeError(f"{where}: expected a nucleus as '238U', 'U238', '238:92' or (238, 92), "
                                 f"found {n!r}")
    if isinstance(nuclei, str) or (isinstance(nuclei, tuple) and len(nuclei) == 2
                                   and all(isinstance(v, _Integral) for v in nuclei)):
        return [one(nuclei, "nuclei")]
    try:
        items = list(nuclei)
    except TypeError:
        raise _ArgumentTypeError(f"nuclei: expected a nucleus or a list of them, found {nuclei!r}") from None
    return [one(n, f"nuclei[{i}]") for i, n in enumerate(items)]


class Surface(dict):
    """The table of ``surface``: a dict of NumPy arrays, one value per row, with the
    columns of ``nucdef-surface``'s CSV table; ``.summary`` holds the columns of its
    summary (see ``summary``)."""

    def __init__(self, columns, summary):
        super().__init__(columns)
        self.summary = summary


def surface(nuclei, beta2=_BETA_DEFAULTS[0], beta3=0, beta4=0, beta5=0, beta6=0, *, params=None,
            jobs=None, force=False, shell=False, density="normal", mass_correction=None, as_frame=False):
    """The deformation energy surfaces of ``nucdef-surface``, as arrays.

    For every nucleus and every point of the grid beta2 x beta3 x beta4 x beta5 x
    beta6, the energy of nucdef's functional (Skyrme energy with extended
    Thomas-Fermi kinetic densities, Coulomb exchange, direct Coulomb energy) of
    the shape R(theta) = R (1 + sum_l beta_l Y_l0(theta)), with the radius
    parameters refitted so that each density keeps the normalisation of its
    spherical shape.  The rows and their numbers are those of ``nucdef-surface``
    with the same arguments, to the last bit, for any number of threads.

    Parameters
    ----------
    nuclei : str, (A, Z) or a list of them
        '238U', 'U238', '238:92' or (238, 92); 'table' for every record of the
        parameter file.  Nuclei that the file lacks (A from 2 to 400) are fitted
        as ``nucdef-fit`` fits them (a UserWarning says so; their rows have
        params = 'fit').
    beta2, beta3, beta4, beta5, beta6 : number, list, array, tuple or str
        The values of each deformation (dimensionless): one number; a list or
        1-d array of values (kept in the order given); a tuple
        ``(start, stop, step)``, the values start + k step up to stop, stop
        included when a whole number of steps away (computed in decimal, so
        ``(-0.5, 0.5, 0.1)`` holds 0 and 0.3 exactly as typed); or the
        command's text ('0,0.1,0.3', '-0.5:0.5:0.1').  Defaults: beta2 from
        -0.5 to 0.5 in steps of 0.1, the others 0.
    params : str, os.PathLike or None
        The parameter file; None: ``default_params()``.
    jobs : int or None
        Threads; None: every core this process may use.
    force : bool
        Allow more than a million points (nuclei x grid points).
    shell : bool
        Add to every point the Strutinsky shell correction and the BCS pairing
        correction of a deformed Woods-Saxon potential of the same shape, as
        ``nucdef-surface --shell`` does (an order of magnitude more time a
        point); the summary then follows E_tot.
    density : str
        The form of the deformed densities, as ``nucdef-surface --density``:
        'normal' (default), Fermi functions of the signed distance to the
        surface, which keep their thickness all round the shape; or 'radial',
        of the distance along the radius (the form of ``nucdef`` and of the
        tables made before the choice existed).
    mass_correction : str, os.PathLike or None
        With ``shell=True``, as ``nucdef-surface --mass-correction``: None or
        'calibrated' (with the normal densities) adds the calibrated
        macroscopic correction E_mac to E_tot; 'none' leaves E_tot = E + E_mic;
        a path names a file of coefficients.
    as_frame : bool
        Return a pandas DataFrame (needs pandas) instead of a ``Surface``.

    Returns
    -------
    Surface (a dict of NumPy arrays), one row per nucleus and grid point, the
    nuclei in the order given, the points with beta2 slowest and beta6 fastest:
        ``A``, ``Z``                 the nucleus (int)
        ``beta2`` ... ``beta6``      the deformation
        ``E``                        E_skyrme + E_coul_exch + E_coul_dir (MeV)
        ``E_def``                    E minus the nucleus's spherical E (MeV)
        ``E_skyrme``, ``E_coul_exch``, ``E_coul_dir``   the parts of E (MeV)
        ``R_p``, ``R_n``             the refitted radius parameters (fm)
        ``Q0_p``                     the proton quadrupole moment (fm^2)
        ``rms_p``, ``rms_n``         rms radii of the densities (fm)
        ``params``                   'file' or 'fit' (str)
    and with ``shell=True`` the command's columns after them:
        ``E_shell_p``, ``E_shell_n``  Strutinsky shell corrections (MeV)
        ``E_pair_p``, ``E_pair_n``    pairing corrections (MeV)
        ``E_mic``                     their sum (MeV)
        ``E_mac``                     the calibrated macroscopic correction (MeV),
                                      unless mass_correction='none'
        ``E_tot``                     E + E_mic (+ E_mac) (MeV)
        ``beta2_Q``                   beta2 from Q0_p as experiments define it
    and with density='normal' last:
        ``B_s``, ``B_c``              area and Coulomb energy of the sharp surface
                                      over those of the sphere of equal volume
    ``result.summary`` holds the ground states and saddles (``summary``).

    Raises
    ------
    ValueError
        A nucleus, an axis or the grid the command would refuse (with its
        message), a nucleus outside the file that cannot be fitted, a shape
        beyond the model's region, a malformed parameter file.
    OSError
        The parameter file cannot be opened or read.
    ComputationError
        A point could not be computed, or a fit found no minimum.
    KeyboardInterrupt
        Ctrl-C: the computation stops between points.

    Example
    -------
    >>> s = nucdef.surface("238U", beta2=(0, 1, 0.1), beta4=[0, 0.1])   # doctest: +SKIP
    >>> s["E_def"].reshape(11, 2)                                        # doctest: +SKIP
    """
    names = ("beta2", "beta3", "beta4", "beta5", "beta6")
    axes = [_axis(name, value) for name, value in zip(names, (beta2, beta3, beta4, beta5, beta6))]
    path = default_params() if params is None else _path("params", params)
    if not isinstance(density, str):
        raise _ArgumentTypeError(f"density: expected 'normal' or 'radial', found {density!r}")
    if density not in ("normal", "radial"):
        raise ValueError(f"density: expected 'normal' or 'radial', found {density!r}")
    if mass_correction is None:
        mass_correction = ""
    elif isinstance(mass_correction, _os.PathLike):
        mass_correction = _os.fspath(mass_correction)
    elif not isinstance(mass_correction, str):
        raise _ArgumentTypeError(f"mass_correction: expected 'calibrated', 'none' or a file, found {mass_correction!r}")
    table, summary_columns, notes = _nucdef.surface(_nuclei(nuclei), axes, path, _jobs(jobs),
                                                    _flag("force", force), _flag("shell", shell), density,
                                                    mass_correction)
    _warn(notes, UserWarning)
    if _flag("as_frame", as_frame):
        return _frame(table, True)
    return Surface(table, summary_columns)


def summary(surface_or_nuclei, *args, as_frame=False, **kwargs):
    """The ground state and saddle of each nucleus's surface, as ``nucdef-surface
    --summary`` writes them.

    ``summary(s)`` for a ``Surface`` s that ``surface`` returned, or
    ``summary(nuclei, beta2=..., ...)`` with the arguments of ``surface``, which
    computes the surfaces first.

    On each nucleus's grid (the axes in ascending order; neighbours differ by
    one step on one axis) the ground state is the lowest point; the saddle is
    the lowest pass from the ground state to the largest-beta2 edge of the grid
    (the point that raised the water level to the pass when the grid is flooded
    from the ground state).  There is no saddle inside the grid when the ground
    state lies on that edge or the energy still rises at the edge: its columns
    are then NaN.

    Returns
    -------
    dict of NumPy arrays, one value per nucleus:
        ``A``, ``Z`` (int); ``E_sph`` the spherical energy (MeV);
        ``gs_beta2`` ... ``gs_beta6``, ``E_gs`` the ground state;
        ``saddle_beta2`` ... ``saddle_beta6``, ``E_saddle`` the saddle;
        ``barrier`` = E_saddle - E_gs; ``E_def_gs`` = E_gs - E_sph (MeV);
        ``a_p``, ``R_p_sph``, ``a_n``, ``R_n_sph`` the spherical parameters (fm);
        ``params`` 'file' or 'fit';
    with ``shell=True`` every energy is E_tot, and after ``params`` come
    ``beta2_Q_gs`` and the ground state refined between grid points by
    parabolas along each axis: ``fit_beta2`` ... ``fit_beta6``, ``E_fit``,
    ``beta2_Q_fit``.
    """
    if isinstance(surface_or_nuclei, Surface):
        if args or kwargs:
            raise ValueError("summary: give either a Surface or the arguments of surface, not both")
        columns = surface_or_nuclei.summary
    elif hasattr(surface_or_nuclei, "columns"):
        raise ValueError("summary: a table without its summary (a DataFrame); give the Surface that "
                         "surface() returns without as_frame=True, or the arguments of surface")
    else:
        columns = surface(surface_or_nuclei, *args, **kwargs).summary
    return _frame(columns, as_frame)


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
