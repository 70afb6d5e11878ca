# The window's window-free logic (texts, settings, port list) and the window itself.
uprovia_test(app_unit_tests LABEL unit SOURCES
    unit/app_text_table_test.cpp
    unit/app_detail_text_test.cpp
    unit/app_settings_test.cpp
    unit/app_port_list_test.cpp
    unit/app_serial_ports_test.cpp
)

# The real window under Qt's offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Gui Test)
add_executable(window_gui_tests
    gui/gui_main.cpp
    gui/caption_panel_test.cpp
    gui/window_test.cpp
    gui/window_steps_test.cpp
    gui/window_upgrade_test.cpp
    gui/window_port_list_test.cpp
    gui/window_quit_test.cpp
    gui/window_during_step_test.cpp
    gui/window_trace_test.cpp
    gui/window_report_test.cpp
    gui/window_fit_test.cpp
    gui/fleet_window_test.cpp
    gui/fleet_window_records_test.cpp
    gui/fleet_window_rollout_test.cpp
    gui/fleet_window_check_test.cpp
    gui/fleet_window_verify_test.cpp
    gui/fleet_window_language_test.cpp
    gui/fleet_window_comments_test.cpp
    gui/fleet_window_names_test.cpp
    gui/tone_player_test.cpp
    gui/fleet_window_stop_test.cpp
)
target_link_libraries(window_gui_tests
    PRIVATE uprovia_window uprovia_devsim uprovia_test_support Qt6::Test)
target_compile_definitions(window_gui_tests PRIVATE UPROVIA_WINDOW_PATH="$<TARGET_FILE:uprovia>")
add_dependencies(window_gui_tests uprovia)
uprovia_strict(window_gui_tests)
gtest_discover_tests(window_gui_tests
    PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120
    DISCOVERY_TIMEOUT 30)

# Renders the window in one language to a PNG (scripts/screenshots runs it under Xvfb).
add_executable(window_screenshot gui/window_screenshot.cpp)
target_link_libraries(window_screenshot PRIVATE uprovia_window)
uprovia_strict(window_screenshot)

# Saves any X window to a PNG (scripts/operator-path takes its screenshots with it).
add_executable(grab_x_window gui/grab_x_window.cpp)
target_link_libraries(grab_x_window PRIVATE Qt6::Gui)
uprovia_strict(grab_x_window)

# Renders the several-devices window in one language to a PNG, optionally in the middle of a
# run of simulated devices (scripts/screenshots runs it under Xvfb).
add_executable(fleet_screenshot gui/fleet_screenshot.cpp)
target_link_libraries(fleet_screenshot PRIVATE uprovia_window uprovia_devsim)
uprovia_strict(fleet_screenshot)
