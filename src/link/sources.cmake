# Line settings and wire time, the serial and TCP links, frames, check digits and exchanges.
target_sources(uprovia_link PRIVATE
    link/check_digits.cpp
    link/clock.cpp
    link/exchange_result.cpp
    link/exchanger.cpp
    link/frames.cpp
    link/host_lookup.cpp
    link/line_settings.cpp
    link/link_text.cpp
    link/net_address.cpp
    link/open_file_limit.cpp
    link/port_names.cpp
    link/serial_link.cpp
    link/stop_wake.cpp
    link/tcp_connect.cpp
    link/termios_speed.cpp
)
# Where the fiber loop does not build (no epoll: Windows, other systems), TCP devices run on
# Qt's socket instead.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_sources(uprovia_link PRIVATE link/qt_tcp_link.cpp)
endif()
if(WIN32)
    target_link_libraries(uprovia_link PUBLIC ws2_32) # getaddrinfo for TCP host names
endif()
