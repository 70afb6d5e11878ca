target_sources(uprovia_core PRIVATE
    kinds/bus_sharing.cpp
    kinds/kind_profile.cpp
)
