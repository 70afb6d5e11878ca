# The targets list a person writes for a run of several devices.
uprovia_fuzz(fuzz_target_list target_list_fuzz.cpp)
