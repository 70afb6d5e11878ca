target_sources(uprovia_core PRIVATE
    kinds/kind_profile.cpp
)
