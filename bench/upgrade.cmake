add_executable(uprovia-bench-upgrade bench_upgrade.cpp cpus_awake.cpp cpu_pressure.cpp)
target_link_libraries(uprovia-bench-upgrade PRIVATE uprovia_core uprovia_devsim)
uprovia_strict(uprovia-bench-upgrade)
