# What every step shares: where a step is, its stop and view, the station's texts by row, how a
# device's run ended.
target_sources(uprovia_station PRIVATE
    station/device_outcome.cpp
    station/step_place.cpp
    station/text_table.cpp
)
