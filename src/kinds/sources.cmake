target_sources(uprovia_kinds PRIVATE
    kinds/bus_sharing.cpp
    kinds/kind_profile.cpp
)
