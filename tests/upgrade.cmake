uprovia_test(upgrade_unit_tests LABEL unit SOURCES unit/upgrade_test.cpp unit/step_stop_test.cpp
    unit/finishing_stop_test.cpp
    unit/step_detail_test.cpp unit/compare_first_test.cpp
    LIBS uprovia_devsim)
uprovia_test(steps_e2e_tests LABEL e2e SOURCES e2e/steps_e2e_test.cpp e2e/serial_server_test.cpp
    e2e/stop_in_link_test.cpp
    LIBS uprovia_devsim)
uprovia_test(cli_steps_e2e_tests LABEL e2e SOURCES e2e/cli_steps_test.cpp e2e/cli_interrupt_test.cpp
    e2e/cli_trace_test.cpp
    LIBS uprovia_devsim)
target_compile_definitions(cli_steps_e2e_tests PRIVATE
    UPROVIA_CLI_PATH="$<TARGET_FILE:uprovia-cli>")
add_dependencies(cli_steps_e2e_tests uprovia-cli)
