add_executable(uprovia-bench-fleet bench_fleet.cpp)
target_link_libraries(uprovia-bench-fleet PRIVATE uprovia_core)
add_dependencies(uprovia-bench-fleet uprovia-devsim)
uprovia_strict(uprovia-bench-fleet)

# A thousand devices over TCP from one simulator process, the station as a child program.
add_executable(uprovia-bench-tcp-fleet bench_tcp_fleet.cpp loopback_floor.cpp)
target_link_libraries(uprovia-bench-tcp-fleet PRIVATE Qt6::Core)
add_dependencies(uprovia-bench-tcp-fleet uprovia-devsim uprovia-cli)
uprovia_strict(uprovia-bench-tcp-fleet)
