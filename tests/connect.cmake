uprovia_test(connect_unit_tests LABEL unit SOURCES unit/connect_test.cpp)
# The connect step against the simulated device, whose confirmation codes are its own.
uprovia_test(connect_devsim_unit_tests LABEL unit SOURCES unit/entry_code_test.cpp
    LIBS uprovia_devsim)
