uprovia_test(connect_unit_tests LABEL unit SOURCES unit/connect_test.cpp)
