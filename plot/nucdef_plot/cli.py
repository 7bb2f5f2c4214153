"""The command line of nucdef-plot.

Every input is read and checked before anything is drawn; the picture is written to a
temporary file beside the requested one and renamed over it only when complete, so a failed
run leaves no picture and no partial file.  Bad input: one line on stderr naming the file and
the problem, exit status 2.  What is passed over (a value printed as asterisks, a torn last
line) is a warning on stderr.  Pictures carry no time stamp and no random identifiers: the
same inputs and options give the same bytes.
"""

import argparse
import os
import sys
import tempfile

import matplotlib
from matplotlib.figure import Figure

from . import figures
from .files import RESULT_DAT, SURFACE_CSV, BadInput, read_any, read_path, read_summary, read_surface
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
                    "difference.  A nucdef-surface CSV: E_def along beta2, one curve per nucleus "
                    "(its line at beta3 ... beta6 = 0, or its only line).  A value printed as "
                    "asterisks is left out with a warning.")
    curve.add_argument("files", nargs="+", metavar="FILE", help="RESULT.DAT or nucdef-surface CSV")

    surface = command("surface", "contours of E_def over two betas of a surface CSV",
                      "Filled contours of E_def of one nucleus over the two betas that vary, with "
                      "the ground state, the saddle and the lowest path between them.  They come "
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
    surface.add_argument("--max", type=float, metavar="MEV",
                         help="highest E_def the contours resolve (default: the surface's highest); "
                              "higher ground takes the top colour")

    path = command("path", "energy along the fission paths of path CSVs",
                   "The energy above the ground state along the fission path of each nucleus of "
                   "each path CSV (nucdef-surface --path, nucdef-search --path), against beta2, "
                   "with the inner barrier, the second well and the outer barrier marked and "
                   "labelled with their heights.")
    path.add_argument("files", nargs="+", metavar="FILE", help="path CSV")

    chart = command("chart", "the N-Z chart coloured by a summary column",
                    "The N-Z chart, one square per nucleus coloured by a column of a "
                    "nucdef-surface summary; squares whose field is empty (no saddle inside the "
                    "grid) are grey; magic numbers are marked by lines.")
    chart.add_argument("file", metavar="SUMMARY.csv", help="nucdef-surface --summary CSV")
    chart.add_argument("--value", required=True, metavar="COLUMN",
                       help="the column to colour by: barrier, E_gs, E_saddle, E_sph, gs_beta2, ...")
    return top


def draw(arguments, warn):
    """Read the inputs, draw, and return the Figure and what was drawn."""
    matplotlib.rcParams["svg.hashsalt"] = PROGRAM
    if arguments.command == "curve":
        inputs = [read_any(path, (RESULT_DAT, SURFACE_CSV)) for path in arguments.files]
        classic = any(isinstance(item, figures.ClassicScan) for item in inputs)
        figure = Figure(figsize=arguments.size or (6.4, 7.2 if classic else 4.8), layout="constrained")
        drawn = figures.draw_curves(figure, inputs)
    elif arguments.command == "surface":
        inputs = [read_surface(arguments.file)]
        summary = read_summary(arguments.summary) if arguments.summary is not None else None
        path_table = read_path(arguments.path) if arguments.path is not None else None
        inputs += [item for item in (summary, path_table) if item is not None]
        figure = Figure(figsize=arguments.size or (6.4, 4.8), layout="constrained")
        drawn = figures.draw_surface(figure, inputs[0], arguments.nucleus, arguments.x, arguments.y,
                                     summary, arguments.max, path_table=path_table)
        for note in drawn.notes:
            warn(f"{arguments.file}: {note}")
    elif arguments.command == "path":
        inputs = [read_path(path) for path in arguments.files]
        figure = Figure(figsize=arguments.size or (6.4, 4.8), layout="constrained")
        drawn = figures.draw_paths(figure, inputs)
    else:
        inputs = [read_summary(arguments.file)]
        # The squares keep their aspect; this layout fits the colour bar to the chart's height.
        figure = Figure(figsize=arguments.size or (6.4, 4.8), layout="compressed")
        drawn = figures.draw_chart(figure, inputs[0], arguments.value)
    for item in inputs:
        for message in item.warnings:
            warn(message)
    return figure, drawn


def save(figure, path, dpi):
    """Write the figure to path all or nothing: a temporary file beside it, renamed over it."""
    fmt = FORMATS[os.path.splitext(path)[1].lower()]
    target = os.path.realpath(path)  # write through a symbolic link, not over it
    if os.path.isdir(target):
        raise BadInput(path, "is a directory")
    try:
        descriptor, temporary = tempfile.mkstemp(prefix=".nucdef-plot-", suffix=".tmp",
                                                 dir=os.path.dirname(target))
    except OSError as error:
        raise BadInput(path, f"cannot be written ({error.strerror})") from None
    try:
        with os.fdopen(descriptor, "wb") as stream:
            figure.savefig(stream, format=fmt, dpi=dpi, metadata=METADATA[fmt])
            stream.flush()
            os.fsync(stream.fileno())
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, 0o666 & ~mask)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def main(argv=None):
    arguments = parser().parse_args(argv)
    warn = lambda message: print(f"{PROGRAM}: warning: {message}", file=sys.stderr)
    try:
        if os.path.splitext(arguments.output)[1].lower() not in FORMATS:
            raise BadInput(arguments.output, "unknown picture format (the name must end in .png, .svg or .pdf)")
        figure, _ = draw(arguments, warn)
        save(figure, arguments.output, arguments.dpi)
    except BadInput as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 2
    return 0
