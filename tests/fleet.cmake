# Many devices in one run, and the record of each device's run.
uprovia_test(fleet_unit_tests LABEL unit SOURCES unit/fleet_targets_test.cpp)
uprovia_test(report_unit_tests LABEL unit SOURCES unit/run_record_test.cpp LIBS uprovia_devsim)
