target_sources(uprovia_connect PRIVATE
    connect/connect_step.cpp
    connect/enter_loader.cpp
    connect/identify_device.cpp
    connect/identify_rows.cpp
    connect/loader_recipes.cpp
)
