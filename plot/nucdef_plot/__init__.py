"""Pictures of nucdef's results: energy curves, deformation-energy surfaces and chart maps.

The package reads the project's own files (the RESULT.DAT report of ``nucdef``, the
surface and summary CSV of ``nucdef-surface``) and draws them with matplotlib's Agg
backend, without a display.  The command ``plot/nucdef-plot`` is its entry point.

Modules:
  nuclides   element symbols, nuclide labels such as 238U with a superscript mass number
  files      readers of the three file kinds; every fault is a BadInput naming the file
  landscape  ground state, saddle (lowest pass, by flooding) and lowest path on a grid
  figures    the drawing functions; each returns the arrays it drew
  cli        the command line, the warnings and the all-or-nothing picture file
"""
