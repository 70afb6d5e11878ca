if(TARGET uprovia_devsim)
    uprovia_test(upgrade_unit_tests LABEL unit SOURCES unit/upgrade_test.cpp LIBS uprovia_devsim)
endif()
