add_executable(uprovia-bench-soak bench_soak.cpp)
target_link_libraries(uprovia-bench-soak PRIVATE uprovia_window)
add_dependencies(uprovia-bench-soak uprovia-devsim)
uprovia_strict(uprovia-bench-soak)
