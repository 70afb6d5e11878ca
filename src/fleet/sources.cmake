# Many devices in one run: targets, buses and the runner that gives each serial line a thread
# and carries the TCP lines on fibers.
target_sources(uprovia_fleet PRIVATE
    fleet/failed_list.cpp
    fleet/failure_stop.cpp
    fleet/device_progress.cpp
    fleet/fleet_runner.cpp
    fleet/fleet_target.cpp
    fleet/line_check.cpp
    fleet/line_lock.cpp
    fleet/lock_folder.cpp
    fleet/open_files.cpp
    fleet/run_counts.cpp
    fleet/run_end.cpp
    fleet/run_plan.cpp
    fleet/target_list.cpp
    fleet/target_resolution.cpp
    fleet/target_rows.cpp
    fleet/tcp_target.cpp
    fleet/worker_failures.cpp
)
