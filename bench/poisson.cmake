# Poisson solver benchmark: the program's HLMCYL solve against Eigen's
# SparseLU and an FFTW sine-transform fast solver of the same discrete system
# (both bench-only peers: libeigen3-dev, libfftw3-dev).
find_package(Eigen3 3.3 NO_MODULE QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(NUCDEF_FFTW3 QUIET IMPORTED_TARGET fftw3)
endif()
if(TARGET Eigen3::Eigen AND NUCDEF_FFTW3_FOUND)
  add_executable(bench_poisson ${CMAKE_CURRENT_LIST_DIR}/poisson_bench.cpp)
  target_link_libraries(bench_poisson PRIVATE nucdef_poisson Eigen3::Eigen PkgConfig::NUCDEF_FFTW3)
else()
  message(STATUS "bench_poisson skipped: Eigen3 (libeigen3-dev) or FFTW3 (libfftw3-dev) not found")
endif()
