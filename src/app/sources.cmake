# The station's window-free parts: texts, stored settings, the port lists.
target_sources(uprovia_core PRIVATE
    app/port_list.cpp
    app/serial_ports.cpp
    app/station_settings.cpp
    app/detail_text.cpp
    app/text_table.cpp
)
