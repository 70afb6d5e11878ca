# The firmware file: the .QLB header, the device catalogue and the image blocks.
target_sources(uprovia_firmware PRIVATE
    firmware/block_layout.cpp
    firmware/device_catalogue.cpp
    firmware/firmware_check.cpp
    firmware/firmware_file.cpp
    firmware/firmware_image.cpp
    firmware/firmware_snapshot.cpp
    firmware/header.cpp
)
