# What the station knows about each device kind, gathered from every step's table.
uprovia_test(kinds_unit_tests LABEL unit SOURCES unit/kind_profile_test.cpp unit/bus_sharing_test.cpp)
