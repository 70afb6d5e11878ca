# Many devices in one run: targets, buses and the runner that gives each serial line a thread
# and carries the TCP lines on fibers.
target_sources(uprovia_core PRIVATE
    fleet/failed_list.cpp
    fleet/failure_stop.cpp
    fleet/device_progress.cpp
    fleet/fleet_runner.cpp
    fleet/fleet_target.cpp
    fleet/line_check.cpp
    fleet/line_lock.cpp
    fleet/open_files.cpp
    fleet/run_counts.cpp
    fleet/run_plan.cpp
    fleet/target_list.cpp
    fleet/target_resolution.cpp
    fleet/target_rows.cpp
    fleet/tcp_target.cpp
    fleet/worker_failures.cpp
)
# The fibers that carry many TCP lines on a few threads, and the one TCP link every TCP device
# uses, on a fiber or on a thread of its own (epoll: Linux only). Boost.Context switches their
# stacks: it keeps what the ABI says a call keeps on every architecture it knows, which a switch
# of our own would have to get right for each.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(Boost 1.74 REQUIRED COMPONENTS context)
    target_sources(uprovia_core PRIVATE
        fibers/fiber_clock.cpp
        fibers/fiber_loop.cpp
        fibers/fiber_stack.cpp
        fibers/fiber_tcp_link.cpp
    )
    target_link_libraries(uprovia_core PUBLIC Boost::context)
endif()
