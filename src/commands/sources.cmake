target_sources(uprovia_commands PRIVATE
    commands/command_text.cpp
)
