# The shell and pairing corrections: cost per point beside the point's
# energy, plateau in the smoothing width, convergence in the basis size.
add_executable(micro_bench ${CMAKE_CURRENT_LIST_DIR}/micro_bench.cpp)
target_link_libraries(micro_bench PRIVATE nucdef_micro nucdef_surface)
