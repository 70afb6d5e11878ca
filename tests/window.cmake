# The window's window-free logic (texts, settings, port list) and the window itself.
uprovia_test(app_unit_tests LABEL unit SOURCES
    unit/app_text_table_test.cpp
    unit/app_settings_test.cpp
    unit/app_port_list_test.cpp
)
