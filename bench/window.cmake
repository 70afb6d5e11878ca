# The several-devices window against uprovia-cli on the same eight simulated readers.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(uprovia-bench-window bench_window.cpp)
target_link_libraries(uprovia-bench-window PRIVATE uprovia_window)
add_dependencies(uprovia-bench-window uprovia-devsim uprovia-cli)
uprovia_strict(uprovia-bench-window)
