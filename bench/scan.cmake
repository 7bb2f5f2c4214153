# Whole-program profile of the deformation scan: the same run as nucdef, with
# work counters per row.
add_executable(scan_profile ${CMAKE_CURRENT_LIST_DIR}/scan_profile.cpp)
target_link_libraries(scan_profile PRIVATE nucdef_driver)
