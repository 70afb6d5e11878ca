# Many devices in one run: targets, buses and the runner that gives each bus a thread.
target_sources(uprovia_core PRIVATE
    fleet/failure_stop.cpp
    fleet/device_progress.cpp
    fleet/fleet_runner.cpp
    fleet/fleet_target.cpp
    fleet/open_files.cpp
    fleet/target_list.cpp
    fleet/target_resolution.cpp
    fleet/target_rows.cpp
    fleet/tcp_target.cpp
)
