# What every step shares: where a step is, its stop and view, the station's texts by row.
target_sources(uprovia_station PRIVATE
    station/step_place.cpp
    station/text_table.cpp
)
