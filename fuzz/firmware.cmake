# The .QLB header text and the device catalogue lookup.
uprovia_fuzz(fuzz_header header_fuzz.cpp)
