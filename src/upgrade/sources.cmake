target_sources(uprovia_upgrade PRIVATE
    upgrade/phase_tables.cpp
    upgrade/read_back.cpp
    upgrade/release_step.cpp
    upgrade/run_command.cpp
    upgrade/upgrade_step.cpp
)
