target_sources(uprovia_core PRIVATE
    station/device_outcome.cpp
    station/step_place.cpp
)
