target_sources(uprovia_core PRIVATE
    commands/command_text.cpp
)
