add_executable(uprovia-bench-fleet bench_fleet.cpp)
target_link_libraries(uprovia-bench-fleet PRIVATE uprovia_core)
add_dependencies(uprovia-bench-fleet uprovia-devsim)
uprovia_strict(uprovia-bench-fleet)
