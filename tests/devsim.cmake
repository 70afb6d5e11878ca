# The device simulator: its protocol and flash rules, and one run over each real transport.
uprovia_test(devsim_unit_tests LABEL unit SOURCES
    unit/devsim_frames_test.cpp
    unit/devsim_device_test.cpp
    unit/devsim_flash_test.cpp
    unit/devsim_faults_test.cpp
    unit/devsim_command_line_test.cpp
    unit/devsim_bus_test.cpp
    unit/devsim_count_test.cpp
    unit/devsim_reply_queue_test.cpp
    unit/devsim_wire_test.cpp
    LIBS uprovia_devsim
)
uprovia_test(devsim_e2e_tests LABEL e2e SOURCES
    e2e/devsim_transport_test.cpp
    e2e/devsim_bus_test.cpp
    e2e/devsim_farm_test.cpp
    LIBS uprovia_devsim
)
