# One device's run: connect, then upgrade, the record of how it went; every front end calls it.
target_sources(uprovia_device_run PRIVATE
    device_run/device_record.cpp
    device_run/device_run.cpp
    device_run/device_state.cpp
)
