"""The command line of nucdef-plot.

The picture follows the output rules of the C++ commands (files/output.hpp): before any input
is read it is resolved (a symbolic link is followed), refused when it is a directory, a socket
or a block device or the same file as an input, and a character device or a FIFO that a
process reads is written straight through (one that no process reads is refused, not waited
for).  A regular file is written whole: to a copy ".NAME.tmp-XXXXXX" beside it, locked while
it is written, renamed over it only when complete, and removed on failure; a copy left by a
killed run is removed by the next run on the same picture.  Every input is read and checked
before anything is drawn.  Bad input, and a picture too large to draw: one line on stderr
naming the file and the problem, exit status 2, its bytes that are not printable shown as
\\xNN.  What is passed over (a value printed as asterisks, a torn last line) is a warning on
stderr.  Pictures carry no time stamp and no random identifiers: the same inputs and options
give the same bytes.
"""

import argparse
import fcntl
import math
import os
import secrets
import stat
import string
import sys

import matplotlib
from matplotlib.figure import Figure

from . import figures
from .files import (ENERGY_LIMIT, RESULT_DAT, SURFACE_CSV, BadInput, read_any, read_chart, read_path, read_summary,
                    read_surface)
from .nuclides import parse_nucleus

PROGRAM = "nucdef-plot"
FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
# No creation date (and, for SVG, fixed identifiers): the bytes depend on the inputs only.
METADATA = {"png": {}, "svg": {"Date": None}, "pdf": {"CreationDate": None}}

EXAMPLES = """\
examples:
  nucdef-plot curve run/RESULT.DAT -o lead.png
  nucdef-plot curve pb208/RESULT.DAT u238/RESULT.DAT line.csv -o curves.svg
  nucdef-plot surface u238.csv --summary u238-summary.csv -o u238.pdf
  nucdef-plot surface chain.csv --nucleus 238:92 --x beta2 --y beta4 -o u238.png
  nucdef-plot chart summary.csv --value barrier -o barriers.png
  nucdef-plot chart chart.csv --value residual -o residuals.png
  nucdef-plot surface pu240.csv --path pu240-path.csv -o pu240.png
  nucdef-plot path pu240-path.csv pu240-search-path.csv -o barriers.png

Energies are in MeV.  The picture's format follows the extension of -o: .png, .svg or .pdf.
Exit status: 0 when the picture is written, 2 for bad input (nothing written), 1 otherwise.
"""


def _size(text):
    try:
        width, height = (float(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not WIDTHxHEIGHT in inches, like 6.4x4.8") from None
    if not (0.5 <= width <= 100 and 0.5 <= height <= 100):
        raise argparse.ArgumentTypeError(f"'{text}': width and height must lie between 0.5 and 100 inches")
    return width, height


def _dpi(text):
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not 10 <= value <= 2400:
        raise argparse.ArgumentTypeError(f"'{text}' is not a resolution from 10 to 2400 dots per inch")
    return value


def _energy(text):
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not abs(value) <= ENERGY_LIMIT:
        raise argparse.ArgumentTypeError(f"'{text}' is not an energy in MeV within ±{ENERGY_LIMIT:g}")
    return value


def _nucleus(text):
    try:
        return parse_nucleus(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def parser():
    top = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Pictures of nucdef's results: deformation-energy curves, surfaces with their "
                    "ground state, saddle and lowest path, and maps of the nuclear chart.",
        epilog=EXAMPLES, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def command(name, help_text, description):
        sub = commands.add_parser(name, help=help_text, description=description)
        sub.add_argument("-o", "--output", metavar="FILE", required=True,
                         help="the picture to write; its extension picks the format: .png, .svg or .pdf")
        sub.add_argument("--size", type=_size, metavar="WxH",
                         help="picture size in inches (default 6.4x4.8; 6.4x7.2 for curves with "
                              "a RESULT.DAT); a PNG has WIDTH*DPI x HEIGHT*DPI pixels")
        sub.add_argument("--dpi", type=_dpi, default=100.0, help="dots per inch of a PNG (default 100)")
        return sub

    curve = command("curve", "energy against beta2 of RESULT.DAT files and surface CSVs",
                    "Energy against beta2.  A RESULT.DAT of nucdef: Esky+Ec relative to its "
                    "Beta2 = 0 row, and below it Ec (numerical) with Ecoul (closed form) and their "
                    "difference.  A nucdef-surface CSV: along beta2, one curve per nucleus (its "
                    "line at beta3 ... beta6 = 0, or its only line), E_tot above its lowest point "
                    "when the table has the shell correction (--shell), else E_def (--energy).  A value printed as "
                    "asterisks is left out with a warning.")
    curve.add_argument("files", nargs="+", metavar="FILE", help="RESULT.DAT or nucdef-surface CSV")
    curve.add_argument("--energy", choices=("E_tot", "E_def"),
                       help="what a surface CSV's curve shows: E_tot above the curve's lowest point "
                            "(the default when every CSV has the shell correction's columns), or E_def")

    surface = command("surface", "contours of the energy over two betas of a surface CSV",
                      "Filled contours of one nucleus's energy over the two betas that vary (E_tot "
                      "above its lowest point for a table with the shell correction, else E_def; "
                      "--energy chooses), with "
                      "the ground state, the saddle and the lowest path between them, found on the "
                      "same energy.  They come "
                      "from --summary when given, else they are found on the grid as "
                      "nucdef-surface finds them: the lowest point, and the lowest pass from it "
                      "to the grid's largest beta2 (by flooding).")
    surface.add_argument("file", metavar="FILE.csv", help="nucdef-surface CSV")
    surface.add_argument("--nucleus", type=_nucleus, metavar="A:Z",
                         help="the nucleus to draw when the file holds several (238:92, 238U or U238)")
    surface.add_argument("--x", choices=figures.BETA_COLUMNS, help="beta along the horizontal axis")
    surface.add_argument("--y", choices=figures.BETA_COLUMNS, help="beta along the vertical axis")
    surface.add_argument("--summary", metavar="FILE", help="nucdef-surface --summary CSV")
    surface.add_argument("--path", metavar="FILE",
                         help="a path CSV (nucdef-surface --path, nucdef-search --path): draw the "
                              "nucleus's fission path from it, with its humps and wells")
    surface.add_argument("--max", type=_energy, metavar="MEV",
                         help="highest energy the contours resolve (default: the surface's highest); "
                              "higher ground takes the top colour")
    surface.add_argument("--energy", choices=("E_tot", "E_def"),
                         help="the energy to draw: E_tot above its lowest point (the default for a "
                              "table with the shell correction; the summary and path follow it) or E_def")

    path = command("path", "energy along the fission paths of path CSVs",
                   "The energy above the ground state along the fission path of each nucleus of "
                   "each path CSV (nucdef-surface --path, nucdef-search --path), against beta2, "
                   "with the inner barrier, the second well and the outer barrier marked and "
                   "labelled with their heights.")
    path.add_argument("files", nargs="+", metavar="FILE", help="path CSV")

    chart = command("chart", "the N-Z chart coloured by a column of a summary or a nucdef-chart table",
                    "The N-Z chart, one square per nucleus coloured by a column of a "
                    "nucdef-surface summary or of a nucdef-chart table; squares whose field is "
                    "empty (no saddle inside the grid; no measured mass; a neighbour outside the "
                    "chart) are grey; magic numbers are marked by lines.  The residual against "
                    "the measured masses and the separation energies and Q values are drawn in "
                    "red and blue about zero when they take both signs.")
    chart.add_argument("file", metavar="TABLE.csv", help="nucdef-surface --summary CSV or nucdef-chart table")
    chart.add_argument("--value", required=True, metavar="COLUMN",
                       help="the column to colour by: barrier, E_gs, E_saddle, E_sph, gs_beta2, ... of a "
                            "summary; residual (mass_excess_difference, model - measured), beta2_Q "
                            "(gs_beta2_Q), S_2n, S_n, S_p, S_2p, Q_alpha, Q_beta_minus, ... of a chart table")
    return top


def draw(arguments, warn):
    """Read the inputs, draw, and return the Figure and what was drawn."""
    matplotlib.rcParams["svg.hashsalt"] = PROGRAM
    if arguments.command == "curve":
        inputs = [read_any(path, (RESULT_DAT, SURFACE_CSV)) for path in arguments.files]
        classic = any(isinstance(item, figures.ClassicScan) for item in inputs)
        figure = Figure(figsize=arguments.size or (6.4, 7.2 if classic else 4.8), layout="constrained")
        drawn = figures.draw_curves(figure, inputs, arguments.energy)
    elif arguments.command == "surface":
        inputs = [read_surface(arguments.file)]
        summary = read_summary(arguments.summary) if arguments.summary is not None else None
        path_table = read_path(arguments.path) if arguments.path is not None else None
        inputs += [item for item in (summary, path_table) if item is not None]
        figure = Figure(figsize=arguments.size or (6.4, 4.8), layout="constrained")
        drawn = figures.draw_surface(figure, inputs[0], arguments.nucleus, arguments.x, arguments.y,
                                     summary, arguments.max, path_table=path_table,
                                     energy=arguments.energy)
        for note in drawn.notes:
            warn(f"{arguments.file}: {note}")
    elif arguments.command == "path":
        inputs = [read_path(path) for path in arguments.files]
        figure = Figure(figsize=arguments.size or (6.4, 4.8), layout="constrained")
        drawn = figures.draw_paths(figure, inputs)
    else:
        inputs = [read_chart(arguments.file)]
        # The squares keep their aspect; this layout fits the colour bar to the chart's height.
        figure = Figure(figsize=arguments.size or (6.4, 4.8), layout="compressed")
        drawn = figures.draw_chart(figure, inputs[0], arguments.value)
    for item in inputs:
        for message in item.warnings:
            warn(message)
    return figure, drawn


class Picture:
    """The picture's place, resolved and checked (see the module notes)."""

    def __init__(self, path, inputs):
        self.path = path
        target = path
        for _ in range(40):
            directory, base = os.path.split(target)
            directory = os.path.realpath(directory or ".")
            if not base or base in (".", ".."):
                raise BadInput(path, "is a directory")
            target = os.path.join(directory, base)
            if not os.path.islink(target):
                break
            target = os.path.join(directory, os.readlink(target))
        else:
            raise BadInput(path, "cannot be written (too many levels of symbolic links)")
        self.directory, self.base, self.target, self.stream = directory, base, target, None
        try:
            info = os.stat(target)
        except FileNotFoundError:
            info = None
        except OSError as error:
            raise BadInput(path, f"cannot be written ({error.strerror})") from None
        if not os.path.isdir(directory):
            raise BadInput(path, "cannot be written (No such file or directory)")
        if info is not None:
            for name in inputs:
                try:
                    other = os.stat(name)
                except OSError:
                    continue
                if (other.st_dev, other.st_ino) == (info.st_dev, info.st_ino) and stat.S_ISREG(info.st_mode):
                    raise BadInput(path, f"is the same file as the input {name}")
            if stat.S_ISDIR(info.st_mode):
                raise BadInput(path, "is a directory")
            if stat.S_ISCHR(info.st_mode) or stat.S_ISFIFO(info.st_mode):
                try:
                    self.stream = os.open(target, os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
                except OSError as error:
                    why = "a FIFO that no process reads" if error.errno == 6 else error.strerror  # ENXIO
                    raise BadInput(path, f"cannot be written ({why})") from None
                os.set_blocking(self.stream, True)
            elif not stat.S_ISREG(info.st_mode):
                raise BadInput(path, "cannot be written (not a regular file)")
            elif not os.access(target, os.W_OK):
                raise BadInput(path, "cannot be written (Permission denied)")
        if self.stream is None and not os.access(directory, os.W_OK | os.X_OK):
            raise BadInput(path, "cannot be written (Permission denied)")
        self.mode = None if info is None or self.stream is not None else stat.S_IMODE(info.st_mode)


COPY_LETTERS = string.ascii_letters + string.digits


def _remove_stale_copies(directory, base):
    """Remove the copies ".BASE.tmp-XXXXXX" whose writers are gone (no lock on them)."""
    prefix = f".{base}.tmp-"
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in names:
        if len(name) != len(prefix) + 6 or not name.startswith(prefix):
            continue
        path = os.path.join(directory, name)
        try:
            descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            info = os.fstat(descriptor)
            if stat.S_ISREG(info.st_mode) and info.st_uid == os.geteuid():
                fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
                named = os.lstat(path)
                if (named.st_dev, named.st_ino) == (info.st_dev, info.st_ino):
                    os.unlink(path)
        except OSError:
            pass
        finally:
            os.close(descriptor)


def save(figure, picture, dpi):
    """Write the figure to the picture all or nothing (see the module notes)."""
    fmt = FORMATS[os.path.splitext(picture.path)[1].lower()]
    if picture.stream is not None:
        with os.fdopen(picture.stream, "wb") as stream:
            figure.savefig(stream, format=fmt, dpi=dpi, metadata=METADATA[fmt])
        return
    _remove_stale_copies(picture.directory, picture.base)
    for _ in range(100):
        temporary = os.path.join(picture.directory, f".{picture.base}.tmp-" +
                                 "".join(secrets.choice(COPY_LETTERS) for _ in range(6)))
        try:
            descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
        except FileExistsError:
            continue
        except OSError as error:
            raise BadInput(picture.path, f"cannot be written ({error.strerror})") from None
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        break
    else:
        raise BadInput(picture.path, "cannot be written (no copy can be made beside it)")
    try:
        with os.fdopen(descriptor, "wb") as stream:
            figure.savefig(stream, format=fmt, dpi=dpi, metadata=METADATA[fmt])
            stream.flush()
            os.fsync(stream.fileno())
            if picture.mode is None:
                mask = os.umask(0)
                os.umask(mask)
                os.fchmod(stream.fileno(), 0o666 & ~mask)
            else:
                os.fchmod(stream.fileno(), picture.mode)
            os.replace(temporary, picture.target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def printable(text):
    """The text with what is not printable shown as \\xNN (terminal escape sequences)."""
    out = []
    for character in text:
        if character.isprintable():
            out.append(character)
        else:
            out.extend(f"\\x{byte:02X}" for byte in character.encode("utf-8", "surrogateescape"))
    return "".join(out)


def _inputs(arguments):
    if arguments.command in ("curve", "path"):
        return list(arguments.files)
    extra = (getattr(arguments, "summary", None), getattr(arguments, "path", None))
    return [arguments.file] + [name for name in extra if name]


def main(argv=None):
    arguments = parser().parse_args(argv)
    warn = lambda message: print(f"{PROGRAM}: warning: {printable(message)}", file=sys.stderr)
    try:
        if os.path.splitext(arguments.output)[1].lower() not in FORMATS:
            raise BadInput(arguments.output, "unknown picture format (the name must end in .png, .svg or .pdf)")
        picture = Picture(arguments.output, _inputs(arguments))
        try:
            figure, _ = draw(arguments, warn)
            save(figure, picture, arguments.dpi)
        except MemoryError:
            raise BadInput(arguments.output, "too large to draw in the memory this process has") from None
    except BadInput as error:
        print(f"{PROGRAM}: {printable(str(error))}", file=sys.stderr)
        return 2
    return 0
