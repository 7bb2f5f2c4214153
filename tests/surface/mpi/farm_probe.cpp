// Drives the MPI cluster's farm with units of its own, under mpirun, for
// tests/surface/mpi_test.cpp.  Rank 0 prints what it saw on standard output:
//   delivered D in-order Y|N rank-units U0,U1,... error 'MESSAGE'
//
//   farm_probe run N [FAIL [SLOW]]   units 0..N-1 through the executor; unit
//       FAIL throws; rank SLOW takes 4 ms a unit, the others 0.2 ms
//   farm_probe deliver N FAIL        delivering unit FAIL throws
//   farm_probe map N FAIL            Cluster::map over N items, item FAIL throws
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cluster.hpp"

int main(int argc, char** argv) {
  auto cluster = make_mpi_cluster(argc, argv, [](std::exception_ptr) { return 1; });
  const std::string what = argc > 1 ? argv[1] : "";
  const size_t n = argc > 2 ? std::stoul(argv[2]) : 0;
  const size_t bad = argc > 3 ? std::stoul(argv[3]) : n;
  const int slow = argc > 4 ? std::stoi(argv[4]) : -1;
  size_t delivered = 0;
  bool in_order = true;
  std::string error;
  try {
    if (what == "map") {
      cluster->together([&] {
        const std::vector<std::string> out = cluster->map(n, 1, [&](size_t i) {
          if (i == bad) throw std::runtime_error("item " + std::to_string(i) + " failed");
          return std::to_string(i * i);
        });
        for (size_t i = 0; i < out.size(); ++i) in_order = in_order && out[i] == std::to_string(i * i);
        delivered = out.size();
      });
    } else {
      std::unique_ptr<Executor> executor = cluster->executor(1);
      executor->run(
          0, n,
          [&](size_t u, int) {
            std::this_thread::sleep_for(std::chrono::microseconds(cluster->rank() == slow ? 4000 : 200));
            if (what == "run" && u == bad) throw PointError("unit " + std::to_string(u) + " failed");
            PointEnergy e;
            e.E = static_cast<double>(u);
            return e;
          },
          [&](size_t u, const PointEnergy& e) {
            if (what == "deliver" && u == bad) throw std::runtime_error("delivery of unit " + std::to_string(u) + " failed");
            in_order = in_order && u == delivered && e.E == static_cast<double>(u);
            ++delivered;
          });
    }
  } catch (const PeerFailed&) {
    error = "peer failed";
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (cluster->root()) {
    std::string units;
    for (const WorkReport::Share& s : cluster->report().ranks) units += (units.empty() ? "" : ",") + std::to_string(s.units);
    std::printf("delivered %zu in-order %s rank-units %s error '%s'\n", delivered, in_order ? "Y" : "N", units.c_str(),
                error.c_str());
  }
  return 0;
}
