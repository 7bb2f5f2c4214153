# Adaptive cubature benchmark: the program's kind of integrand, and the cost of a true
# relative error against hcubature and pcubature of libcubature (a bench-only peer).
find_path(NUCDEF_CUBATURE_H cubature.h)
find_library(NUCDEF_LIBCUBATURE cubature)
if(NUCDEF_CUBATURE_H AND NUCDEF_LIBCUBATURE)
  add_executable(bench_cubature ${CMAKE_CURRENT_LIST_DIR}/cubature_bench.cpp)
  target_include_directories(bench_cubature PRIVATE ${NUCDEF_CUBATURE_H})
  target_link_libraries(bench_cubature PRIVATE nucdef_cubature ${NUCDEF_LIBCUBATURE})
else()
  message(STATUS "bench_cubature skipped: libcubature-dev (cubature.h, libcubature) not found")
endif()
