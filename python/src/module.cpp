// _nucdef: the computations of nucdef, nucdef-fit and nucdef-surface for Python,
// called by the package nucdef (python/nucdef/__init__.py), which normalises the
// arguments, documents them and turns the results into NumPy arrays and records.
//
// Every computation here calls the functions the programs call, so its numbers
// are the programs' to the last bit: the classic scan through scan_rows (the run
// driver's scan, rows delivered instead of printed), the fit through fit_nucleus, the
// parameter file through the programs' reader and checks.
//
// Long computations run without the interpreter lock on a thread of their own
// (and that thread's workers) while the calling thread waits and, every
// kPollInterval, takes the lock and runs Python's signal handlers
// (PyErr_CheckSignals).  When a handler raises (Ctrl-C: KeyboardInterrupt) the
// computation is asked to stop through a flag that it polls between points
// (rows of the scan, grid points of a surface), the calling thread waits for
// it to wind down, and the exception is raised: no thread outlives the call
// and nothing is left half done.
//
// Errors: bad arguments raise ValueError (std::invalid_argument); files that
// cannot be opened or read raise OSError (the subclass of the system's
// reason, e.g. FileNotFoundError, with its errno) and malformed files
// ValueError, with the messages of the command-line tools; a computation that
// fails (a fit without a minimum, a point that cannot be computed) raises
// nucdef.ComputationError, a RuntimeError.  Messages show the bytes of the
// arguments they quote that a terminal would obey as \xNN (files/printable.hpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "context.hpp"
#include "executor.hpp"
#include "fit.hpp"
#include "freeread.hpp"
#include "grid.hpp"
#include "nuclide.hpp"
#include "params.hpp"
#include "run.hpp"
#include "scan.hpp"
#include "point.hpp"
#include "printable.hpp"
#include "state.hpp"
#include "summary.hpp"
#include "surface_setup.hpp"
#include "table.hpp"

namespace py = pybind11;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// ---- Errors ---------------------------------------------------------------

// A file that cannot be opened or read: OSError with the system's errno (0
// when the reason is not one of the system's, e.g. a FIFO given as a file).
struct FileError : std::runtime_error {
  FileError(const std::string& message, int err) : std::runtime_error(message), error(err) {}
  int error;
};

// A computation that ran and failed: nucdef.ComputationError.
struct ComputationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The errno that opening `path` as the parameter reader does gives (0 when the
// open succeeds: the file is then refused for its kind, e.g. a directory).
int open_errno(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  ::close(fd);
  return err;
}

// ---- Interruptible computations ------------------------------------------

using StopFlag = std::atomic<bool>;

// Runs work(stop) on a thread of its own without the interpreter lock, checking
// Python's signal handlers while it runs (see the top of the file).  Returns
// work's result or rethrows its exception; raises the handler's exception
// (KeyboardInterrupt) once work has returned after `stop` was set.
template <class Result, class Work>
Result run_interruptible(Work&& work) {
  StopFlag stop{false};
  std::optional<Result> result;
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  auto body = [&] {
    try {
      result.emplace(work(stop));
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    finished.notify_all();
  };

  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::thread thread;
    try {
      thread = std::thread(body);
    } catch (const std::system_error&) {
      body();  // no thread to be had: computed here, the interrupt seen after it
    }
    if (thread.joinable()) {
      std::unique_lock<std::mutex> lock(mutex);
      while (!finished.wait_for(lock, kPollInterval, [&] { return done; })) {
        lock.unlock();
        {
          py::gil_scoped_acquire gil;
          interrupted = PyErr_CheckSignals() != 0;
        }
        lock.lock();
        if (interrupted) {
          stop = true;
          finished.wait(lock, [&] { return done; });
        }
      }
      lock.unlock();
      thread.join();
    } else {
      py::gil_scoped_acquire gil;
      interrupted = PyErr_CheckSignals() != 0;
    }
  }
  if (interrupted) throw py::error_already_set();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// ---- The parameter file ----------------------------------------------------

// Opens parameter file `path` as the programs do; `path` names it in messages.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_parameters(const std::string& path) {
  try {
    return {open_parameter_file(path, path), std::fclose};
  } catch (const ReadError& e) {
    throw FileError(e.what(), open_errno(path));
  }
}

// A reading error of an open parameter file: OSError when the system failed
// to read it, ValueError when its text is not a parameter file.
[[noreturn]] void rethrow_read_error(const ReadError& e, std::FILE* fp) {
  if (std::ferror(fp)) throw FileError(e.what(), EIO);
  throw std::invalid_argument(e.what());
}

// The record of nucleus (A, Z) in parameter file `path`, checked as nucdef
// checks it.
DensityRecord parameter_record(const std::string& path, double A, double Z) {
  auto file = open_parameters(path);
  TextUnit unit;
  unit.fp = file.get();
  unit.name = path;
  DensityRecord rec;
  bool found = false;
  try {
    found = find_density_record(unit, A, Z, rec);
  } catch (const ReadError& e) {
    rethrow_read_error(e, file.get());
  }
  if (!found)
    throw std::invalid_argument(path + " has no record of A = " + shortest_decimal(A) + ", Z = " +
                                shortest_decimal(Z) + "; nucdef.fit(" + shortest_decimal(A) + ", " +
                                shortest_decimal(Z) + ") derives the parameters from the model");
  try {
    check_density_record(path, rec);
  } catch (const ReadError& e) {
    throw std::invalid_argument(e.what());
  }
  return rec;
}

// Every record of parameter file `path`, in file order, unchecked.
std::vector<DensityRecord> parameter_records(const std::string& path) {
  auto file = open_parameters(path);
  TextUnit unit;
  unit.fp = file.get();
  unit.name = path;
  try {
    return read_density_records(unit);
  } catch (const ReadError& e) {
    rethrow_read_error(e, file.get());
  }
}

void require_whole(const char* name, double v) {
  if (!std::isfinite(v) || v != std::trunc(v))
    throw std::invalid_argument(std::string(name) + " must be a whole number, found " + shortest_decimal(v));
}

int threads_of(int jobs, int all) {
  if (jobs < 0 || jobs > kMaxWorkers)
    throw std::invalid_argument("jobs: expected a whole number from 1 to " + std::to_string(kMaxWorkers) + ", found " +
                                std::to_string(jobs));
  return jobs == 0 ? all : jobs;
}

py::array_t<double> array_of(const std::vector<double>& v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// ---- scan ---------------------------------------------------------------------

struct ScanResult {
  std::vector<double> column[8];  // beta2, omega, Ec, Ecoul, Esky+Ec, Ecoul-Ec, R_p, R_n
  std::vector<std::string> notes; // diagnostics and Brent's messages, in row order
  bool complete = false;
};

// The classic scan of nucleus (A, Z): parameters from the record of file
// `path`, or `given` (AP, RP, AN, RN) when there is no path.
py::tuple scan(double A, double Z, std::optional<std::string> path, std::optional<std::array<double, 4>> given,
               int jobs) {
  require_whole("A", A);
  require_whole("Z", Z);
  DensityRecord rec;
  if (path) {
    rec = parameter_record(*path, A, Z);
  } else if (given) {
    rec.A = A;
    rec.Z = Z;
    rec.AP = (*given)[0];
    rec.RP = (*given)[1];
    rec.AN = (*given)[2];
    rec.RN = (*given)[3];
    rec.line = 1;
    try {
      check_density_record("the parameters given", rec);
    } catch (const ReadError& e) {
      throw std::invalid_argument(e.what());
    }
  } else {
    throw std::invalid_argument("scan: a parameter file or the parameters are needed");
  }
  const int threads = threads_of(jobs, scan_threads());

  auto ctx = std::make_unique<ModelContext>();
  ctx->state = nucleus_state(A, Z, DensityParameters{rec.AP, rec.RP, rec.AN, rec.RN});

  ScanResult out = run_interruptible<ScanResult>([&](const StopFlag& stop) {
    ScanResult r;
    std::mutex notes_mutex;
    ScanHooks hooks;
    hooks.deliver = [&](const ScanRow& row) {
      for (int k = 0; k < 6; ++k) r.column[k].push_back(row.values[k]);
      r.column[6].push_back(row.RP);
      r.column[7].push_back(row.RN);
      if (!row.diagnostics.empty()) {
        std::lock_guard<std::mutex> lock(notes_mutex);
        r.notes.push_back(row.diagnostics);
      }
    };
    hooks.on_limit = [&](int row, const char* message) {
      std::lock_guard<std::mutex> lock(notes_mutex);
      r.notes.push_back("row " + std::to_string(row + 1) + ": " + message);
    };
    hooks.stop = [&stop] { return stop.load(); };
    r.complete = scan_rows(*ctx, threads, hooks);
    return r;
  });

  static const char* kKeys[8] = {"beta2", "omega", "Ec", "Ecoul", "Esky_plus_Ec", "Ecoul_minus_Ec", "R_p", "R_n"};
  py::dict columns;
  for (int k = 0; k < 8; ++k) columns[kKeys[k]] = array_of(out.column[k]);
  return py::make_tuple(columns, out.notes);
}

// ---- read_params -----------------------------------------------------------------

py::dict read_params(const std::string& path) {
  const std::vector<DensityRecord> records = parameter_records(path);
  const size_t n = records.size();
  static const char* kKeys[10] = {"A", "Z", "N", "a_p", "R_p", "a_n", "R_n", "rms_p", "rms_n", "E"};
  std::vector<double> column[10];
  py::array_t<long> line(static_cast<py::ssize_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const DensityRecord& r = records[i];
    const double values[10] = {r.A, r.Z, r.N, r.AP, r.RP, r.AN, r.RN, r.RMSP, r.RMSN, r.E};
    for (int k = 0; k < 10; ++k) column[k].push_back(values[k]);
    line.mutable_data()[i] = r.line;
  }
  py::dict d;
  for (int k = 0; k < 10; ++k) d[kKeys[k]] = array_of(column[k]);
  d["line"] = line;
  return d;
}

// ---- fit ------------------------------------------------------------------------

py::dict fit(double A, double Z) {
  if (!std::isfinite(A) || A != std::trunc(A) || A < kFitMinA || A > kFitMaxA)
    throw std::invalid_argument("A must be a whole number from 2 to 400, found " + shortest_decimal(A));
  if (!std::isfinite(Z) || Z != std::trunc(Z) || Z < 1.0 || Z > A - 1.0)
    throw std::invalid_argument("Z must be a whole number from 1 to A - 1 = " + shortest_decimal(A - 1.0) +
                                ", found " + shortest_decimal(Z));
  const FitResult f = run_interruptible<FitResult>([&](const StopFlag&) {
    FitResult r;
    ModelState state;
    fit_nucleus(A, Z, nullptr, r, state);
    return r;
  });
  if (f.IFAIL != 0) {
    const std::string why = fit_failure_reason(f.IFAIL);
    throw ComputationError("no minimum for A = " + shortest_decimal(A) + ", Z = " + shortest_decimal(Z) + ": " +
                           (why.empty() ? std::string("unknown failure") : why));
  }
  py::dict d;
  d["A"] = static_cast<int>(A);
  d["Z"] = static_cast<int>(Z);
  d["N"] = static_cast<int>(A - Z);
  d["a_p"] = f.AP;
  d["R_p"] = f.RP;
  d["a_n"] = f.AN;
  d["R_n"] = f.RN;
  d["rms_p"] = f.RMSP;
  d["rms_n"] = f.RMSN;
  d["E"] = f.E;
  d["steps"] = f.steps;
  d["evaluations"] = f.nfev;
  d["line"] = fit_record(A, Z, f);
  return d;
}

// ---- surface and summary -----------------------------------------------------------
//
// The run of nucdef-surface without its files: the nuclei and the grid are
// checked as the command checks them (driver/surface_setup.hpp, with its
// messages, the arguments named as the Python keywords), the missing
// parameters fitted as it fits them, and the points computed by the surface
// library's computation and executor.  The rows are the command's table rows
// (table_row), the summary its summary rows (summary_row), so every number is
// the one the command writes, the text then read back exactly (shortest
// decimals read back to the same double).

// Thrown into the computation's thread when the caller asked it to stop.
struct Stopped {};

struct SurfaceOutput {
  std::string table;     // the command's table: header and rows
  std::string summary;   // the command's summary: header and rows
  std::vector<std::string> notes;  // the command's notes on standard error
};

// The nuclei of `specs` ("238:92", "238U", "U238", or "table": every record
// of the parameter file), as nucdef-surface reads its arguments.
std::vector<Nuclide> surface_nuclei(const std::vector<std::string>& specs, const std::string& path,
                                    const std::vector<DensityRecord>& records) {
  std::vector<Nuclide> out;
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i] == "table")
      append_table_nuclei(out, path, records);
    else
      out.push_back(parse_surface_nucleus(specs[i], "nuclei[" + std::to_string(i) + "] "));
  }
  if (out.empty()) throw std::invalid_argument("nuclei: no nuclei given");
  return out;
}

SurfaceOutput surface_run(const std::vector<std::string>& nucleus_specs, const std::vector<std::string>& axes,
                          const std::string& path, int jobs, bool force, bool shell, const std::string& density,
                          const std::string& mass_correction, const StopFlag& stop) {
  // Bad input throws SurfaceSetupError, a std::invalid_argument: ValueError.
  SurfaceRun run;
  run.shell = shell;
  run.density = parse_density_form(density, "density");
  run.mass = parse_mass_correction(mass_correction, run.shell, run.density, "mass_correction");
  run.grid = parse_surface_grid(std::span<const std::string, 5>(axes.data(), 5), "");
  const std::vector<DensityRecord> records = parameter_records(path);
  const std::vector<Nuclide> nuclei = surface_nuclei(nucleus_specs, path, records);
  check_point_count(nuclei.size(), run.grid, force, "force=True");
  const double smax = check_grid_shapes(run.grid, [&stop] {
    if (stop.load()) throw Stopped{};
  });

  // Parameters: the first record of each nucleus, else nucdef-fit's fit.
  SurfaceOutput out;
  run.nuclei = resolve_parameters(nuclei, path, records);
  std::vector<size_t> missing;
  for (size_t k = 0; k < nuclei.size(); ++k)
    if (run.nuclei[k].source == "fit") missing.push_back(k);
  if (!missing.empty()) {
    std::map<std::pair<int, int>, FitResult> fits;
    for (size_t k : missing) fits[{nuclei[k].A, nuclei[k].Z}];
    std::vector<std::pair<std::pair<int, int>, FitResult*>> todo;
    for (auto& [key, fit] : fits) todo.emplace_back(key, &fit);
    parallel_for(todo.size(), jobs, [&](size_t i, int) {
      if (stop.load()) throw Stopped{};
      ModelState state;
      fit_nucleus(todo[i].first.first, todo[i].first.second, nullptr, *todo[i].second, state);
    });
    for (auto& [key, fit] : fits) {
      const Nuclide nuclide{key.first, key.second};
      if (fit.IFAIL != 0) throw ComputationError(fit_failure_message(nuclide, path));
      out.notes.push_back(fit_note(nuclide, path, fit));
    }
    for (size_t k : missing) run.nuclei[k].params = fitted_parameters(fits[{nuclei[k].A, nuclei[k].Z}]);
  }
  check_reach(run, smax);
  if (stop.load()) throw Stopped{};

  std::unique_ptr<SurfaceComputation> comp;
  try {
    comp = std::make_unique<SurfaceComputation>(run, jobs);
  } catch (const PointError& e) {
    throw ComputationError(e.what());
  }
  const size_t per = run.grid.size();
  // The energies of the landscape, as the command takes them: E, or E_tot with the
  // shell correction (and then beta2_Q beside them).
  auto landscape_energy = [&](const PointEnergy& e) { return run.shell ? e.shell.E_tot : e.E; };
  std::vector<double> energy(run.units()), beta2_q(run.shell ? run.units() : 0);
  auto slice = [&](const std::vector<double>& v, size_t k) {
    if (v.empty()) return std::vector<double>();
    return std::vector<double>(v.begin() + static_cast<long>(k * per), v.begin() + static_cast<long>((k + 1) * per));
  };
  out.table = table_header(run);
  std::unique_ptr<Executor> executor = make_thread_executor(jobs);
  bool complete = false;
  try {
    complete = executor->run(
        0, run.units(), [&](size_t u, int w) { return comp->compute(u, w); },
        [&](size_t u, const PointEnergy& e) {
          out.table += table_row(run, u, e, comp->nucleus(run.nucleus_of(u)).spherical.E);
          energy[u] = landscape_energy(e);
          if (run.shell) beta2_q[u] = e.shell.beta2_Q;
        },
        [&stop] { return stop.load(); });
  } catch (const PointError& e) {
    throw ComputationError(e.what());
  }
  if (!complete) throw Stopped{};

  out.summary = summary_header(run);
  for (size_t k = 0; k < run.nuclei.size(); ++k) {
    const std::vector<double> e = slice(energy, k);
    out.summary += summary_row(run, k, landscape_energy(comp->nucleus(k).spherical), e, slice(beta2_q, k),
                               find_landscape(run.grid, e));
  }
  return out;
}

// The double that a shortest decimal of the library reads back to (not
// strtod: the interpreter's locale may use a decimal comma).
double decimal(const std::string& field) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (ec != std::errc() || end != field.data() + field.size())
    throw std::logic_error("a table field that is not a number: '" + field + "'");
  return v;
}

// A CSV text of the surface library (a header, then rows) as columns: A and Z
// as ints, `params` as text, every other field as the double it reads back
// to (NaN when empty: a summary without a saddle).
py::dict csv_columns(const std::string& text) {
  std::vector<std::string> names;
  size_t at = text.find('\n');
  {
    std::string header = text.substr(0, at);
    size_t b = 0;
    for (size_t c; (c = header.find(',', b)) != std::string::npos; b = c + 1) names.push_back(header.substr(b, c - b));
    names.push_back(header.substr(b));
  }
  std::vector<std::vector<double>> numbers(names.size());
  std::vector<std::vector<std::string>> texts(names.size());
  auto is_text = [&](size_t j) { return names[j] == "params"; };
  auto is_int = [&](size_t j) { return names[j] == "A" || names[j] == "Z"; };
  for (size_t b = at + 1; b < text.size();) {
    const size_t e = text.find('\n', b);
    size_t j = 0;
    for (size_t f = b; j < names.size(); ++j) {
      size_t c = text.find(',', f);
      if (c == std::string::npos || c > e) c = e;
      const std::string field = text.substr(f, c - f);
      if (is_text(j))
        texts[j].push_back(field);
      else
        numbers[j].push_back(field.empty() ? std::nan("") : decimal(field));
      f = c + 1;
    }
    b = e + 1;
  }
  py::dict d;
  for (size_t j = 0; j < names.size(); ++j) {
    if (is_text(j)) {
      d[names[j].c_str()] = py::array(py::cast(texts[j]));
    } else if (is_int(j)) {
      py::array_t<long> a(static_cast<py::ssize_t>(numbers[j].size()));
      for (size_t i = 0; i < numbers[j].size(); ++i) a.mutable_data()[i] = static_cast<long>(numbers[j][i]);
      d[names[j].c_str()] = a;
    } else {
      d[names[j].c_str()] = array_of(numbers[j]);
    }
  }
  return d;
}

py::tuple surface(const std::vector<std::string>& nuclei, const std::vector<std::string>& axes,
                  const std::string& path, int jobs, bool force, bool shell, const std::string& density,
                  const std::string& mass_correction) {
  if (axes.size() != 5) throw std::invalid_argument("surface: five axes are needed, beta2 .. beta6");
  const int threads = threads_of(jobs, available_cores());
  SurfaceOutput out = run_interruptible<SurfaceOutput>([&](const StopFlag& stop) {
    try {
      return surface_run(nuclei, axes, path, threads, force, shell, density, mass_correction, stop);
    } catch (const Stopped&) {
      return SurfaceOutput{};  // the interrupt is raised by the caller
    }
  });
  return py::make_tuple(csv_columns(out.table), csv_columns(out.summary), out.notes);
}

}  // namespace

PYBIND11_MODULE(_nucdef, m) {
  m.doc() = "The C++ computations behind the package nucdef (use nucdef, not this module).";

  static py::exception<ComputationError> computation_error(m, "ComputationError", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const FileError& e) {
      // The subclass of OSError that the interpreter picks for the errno, with
      // the command's message as its text.
      py::object cls = py::reinterpret_borrow<py::object>(PyExc_OSError);
      if (e.error != 0) cls = py::type::of(cls(e.error, ""));
      py::object exc = cls(printable(e.what()));
      if (e.error != 0) exc.attr("errno") = e.error;
      PyErr_SetObject(cls.ptr(), exc.ptr());
    } catch (const ComputationError& e) {
      computation_error(printable(e.what()).c_str());
    } catch (const std::invalid_argument& e) {
      // Messages quote the arguments: what a terminal would obey is shown instead.
      PyErr_SetString(PyExc_ValueError, printable(e.what()).c_str());
    }
  });

  m.def("scan", &scan, py::arg("A"), py::arg("Z"), py::arg("path"), py::arg("given"), py::arg("jobs"));
  m.def("fit", &fit, py::arg("A"), py::arg("Z"));
  m.def("read_params", &read_params, py::arg("path"));
  m.def("surface", &surface, py::arg("nuclei"), py::arg("axes"), py::arg("path"), py::arg("jobs"),
        py::arg("force"), py::arg("shell"), py::arg("density"), py::arg("mass_correction"));
}
