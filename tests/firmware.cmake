# The firmware file, the device catalogue and the image blocks; uprovia-cli info and ports.
uprovia_test(firmware_unit_tests LABEL unit SOURCES
    unit/firmware_header_test.cpp
    unit/firmware_catalogue_test.cpp
    unit/firmware_image_test.cpp
    unit/firmware_hash_test.cpp
    unit/firmware_check_test.cpp
)

uprovia_test(cli_info_e2e_tests LABEL e2e SOURCES
    e2e/cli_info_test.cpp
)
target_compile_definitions(cli_info_e2e_tests PRIVATE
    UPROVIA_CLI_PATH="$<TARGET_FILE:uprovia-cli>"
    UPROVIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(cli_info_e2e_tests uprovia-cli)
