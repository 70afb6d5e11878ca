target_sources(uprovia_core PRIVATE
    connect/command_text.cpp
    connect/connect_step.cpp
    connect/enter_loader.cpp
    connect/identify_device.cpp
    connect/loader_recipes.cpp
)
