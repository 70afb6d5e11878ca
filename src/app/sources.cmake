# The station's window-free parts: the detail texts, stored settings, the port lists.
target_sources(uprovia_app PRIVATE
    app/port_list.cpp
    app/serial_ports.cpp
    app/station_settings.cpp
    app/detail_text.cpp
)
