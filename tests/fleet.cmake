# Many devices in one run, and the record of each device's run.
uprovia_test(fleet_unit_tests LABEL unit SOURCES
    unit/fleet_targets_test.cpp
    unit/fleet_target_rows_test.cpp
    unit/fleet_device_progress_test.cpp
)
uprovia_test(report_unit_tests LABEL unit SOURCES
    unit/run_record_test.cpp
    unit/daily_report_test.cpp
    LIBS uprovia_devsim)
uprovia_test(cli_fleet_e2e_tests LABEL e2e SOURCES e2e/cli_fleet_test.cpp LIBS uprovia_devsim)
target_compile_definitions(cli_fleet_e2e_tests PRIVATE
    UPROVIA_CLI_PATH="$<TARGET_FILE:uprovia-cli>")
add_dependencies(cli_fleet_e2e_tests uprovia-cli)
