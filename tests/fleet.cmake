# Many devices in one run, and the record of each device's run.
uprovia_test(fleet_unit_tests LABEL unit SOURCES
    unit/fleet_targets_test.cpp
    unit/fleet_names_test.cpp
    unit/fleet_runner_test.cpp
    unit/fleet_target_rows_test.cpp
    unit/fleet_device_progress_test.cpp
    unit/fleet_target_resolution_test.cpp
    unit/fleet_exit_test.cpp
    unit/run_plan_test.cpp
    unit/skip_upgraded_test.cpp
    unit/line_lock_test.cpp
)
uprovia_test(report_unit_tests LABEL unit SOURCES
    unit/run_record_test.cpp
    unit/record_files_test.cpp
    unit/daily_report_test.cpp
    unit/report_many_writers_test.cpp
    unit/record_writer_test.cpp
    LIBS uprovia_devsim)
uprovia_test(cli_fleet_e2e_tests LABEL e2e SOURCES e2e/cli_fleet_test.cpp
    e2e/cli_line_access_test.cpp e2e/cli_other_users_test.cpp e2e/cli_file_kinds_test.cpp
    LIBS uprovia_devsim)
target_compile_definitions(cli_fleet_e2e_tests PRIVATE
    UPROVIA_CLI_PATH="$<TARGET_FILE:uprovia-cli>")
add_dependencies(cli_fleet_e2e_tests uprovia-cli)
# A couple of hundred devices over TCP from one simulator process.
uprovia_test(cli_tcp_fleet_e2e_tests LABEL e2e SOURCES e2e/cli_tcp_fleet_test.cpp
    LIBS uprovia_devsim)
target_compile_definitions(cli_tcp_fleet_e2e_tests PRIVATE
    UPROVIA_CLI_PATH="$<TARGET_FILE:uprovia-cli>"
    UPROVIA_DEVSIM_PATH="$<TARGET_FILE:uprovia-devsim>")
add_dependencies(cli_tcp_fleet_e2e_tests uprovia-cli uprovia-devsim)
# The live board's layout with more lines than rows: a pure function of the command line's.
uprovia_test(cli_live_summary_unit_tests LABEL unit SOURCES
    unit/cli_live_summary_test.cpp
    ${PROJECT_SOURCE_DIR}/src/cli/cli_live_summary.cpp
)
target_include_directories(cli_live_summary_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/cli)
# One device's run, which every front end calls.
uprovia_test(device_run_unit_tests LABEL unit SOURCES unit/device_run_test.cpp
    unit/device_state_test.cpp
    LIBS uprovia_devsim)
# verify and upgrade --skip-identical against devices that hold the image, or not.
uprovia_test(cli_verify_e2e_tests LABEL e2e SOURCES e2e/cli_verify_test.cpp LIBS uprovia_devsim)
target_compile_definitions(cli_verify_e2e_tests PRIVATE
    UPROVIA_CLI_PATH="$<TARGET_FILE:uprovia-cli>")
add_dependencies(cli_verify_e2e_tests uprovia-cli)
