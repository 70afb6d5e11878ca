target_sources(uprovia_core PRIVATE
    station/step_place.cpp
    station/step_stop.cpp
)
